// Form placement on a real (offscreen) form: stored at close, restored at the next show.
#include "controls/form_placement.h"

#include <QCloseEvent>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace oxa::gui {
namespace {

// Lets several forms share one memory store, as successive runs share the registry.
class SharedStore : public PlacementStore {
  public:
    // Keeps a reference only. FormPlacement takes its store as a unique_ptr, so it owns this
    // wrapper while the values stay with the test, whose store must outlive every form that uses
    // it.
    explicit SharedStore(MemoryPlacementStore& target) : target_(target) {}
    platform::Result<std::optional<std::string>> Read(const std::string& name) override {
        return target_.Read(name);
    }
    platform::Status Write(const std::string& name, const std::string& value) override {
        return target_.Write(name, value);
    }

  private:
    MemoryPlacementStore& target_;
};

class Refusing : public QWidget {
  public:
    bool refuse = false;

  protected:
    // A close event arrives accepted, so leaving it alone lets the close go on; ignore() keeps the
    // form open.
    void closeEvent(QCloseEvent* e) override {
        if (refuse) e->ignore();
    }
};

TEST(FormPlacement, StoredAtCloseRestoredAtShow) {
    MemoryPlacementStore store;
    {
        Refusing form;
        form.resize(300, 200);
        // Declared after the form, so it is destroyed first and never outlives the widget it was
        // given.
        FormPlacement placement(&form, std::make_unique<SharedStore>(store));
        placement.setVersion(1);
        EXPECT_FALSE(placement.StorePlacement()); // not restored yet: nothing written
        EXPECT_TRUE(store.values.empty());
        form.show();
        EXPECT_TRUE(placement.restored());
        form.setGeometry(40, 50, 320, 240);
        form.refuse = true;
        form.close();
        EXPECT_TRUE(store.values.empty()); // the form refused to close
        form.refuse = false;
        form.close();
        EXPECT_EQ(store.values["FormVersion"], "1");
        // The text is left, top, right, bottom, with right and bottom just past the form: 40 + 320
        // = 360 and 50 + 240 = 290.
        EXPECT_EQ(store.values["NormPos"], "40,50,360,290");
    }
    QWidget again;
    again.resize(100, 100);
    FormPlacement placement(&again, std::make_unique<SharedStore>(store));
    placement.setVersion(1);
    again.show();
    // The way back: 360 - 40 = 320 wide and 290 - 50 = 240 high, in place of the 100 x 100 set
    // before the show.
    EXPECT_EQ(again.geometry(), QRect(40, 50, 320, 240));

    // A newer placement version ignores what an older program stored.
    QWidget newer;
    newer.resize(100, 100);
    FormPlacement newerPlacement(&newer, std::make_unique<SharedStore>(store));
    newerPlacement.setVersion(2);
    newer.show();
    EXPECT_EQ(newer.size(), QSize(100, 100));
}

TEST(FormPlacement, ActiveControlAndDestroyingFlag) {
    MemoryPlacementStore store;
    {
        QWidget form;
        auto* first = new QLineEdit(&form);
        auto* second = new QLineEdit(&form);
        // The focused widget is stored by its object name, so the second form must give the same
        // name to the widget that is to get the focus.
        second->setObjectName(QStringLiteral("searchBox"));
        second->move(0, 40);
        FormPlacement placement(&form, std::make_unique<SharedStore>(store));
        placement.setOptions(placement_options::kPosition | placement_options::kActiveControl);
        form.show();
        second->setFocus();
        // Stored by a direct call while the form is still shown, with no close involved.
        ASSERT_TRUE(placement.StorePlacement(true));
        EXPECT_EQ(store.values["ActiveControl"], "searchBox");
        EXPECT_EQ(store.values["Visible"], "1");
        EXPECT_EQ(store.values.count("ShowCmd"), 1u);
        (void)first;
    }
    QWidget form;
    auto* first = new QLineEdit(&form);
    auto* second = new QLineEdit(&form);
    second->setObjectName(QStringLiteral("searchBox"));
    FormPlacement placement(&form, std::make_unique<SharedStore>(store));
    placement.setOptions(placement_options::kPosition | placement_options::kActiveControl);
    // The other edit takes the focus first, so the last check passes only if the restore moved it.
    first->setFocus();
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_EQ(form.focusWidget(), second);
}

TEST(FormPlacement, PreventResizeFixesTheSize) {
    MemoryPlacementStore store;
    QWidget form;
    form.resize(300, 200);
    FormPlacement placement(&form, std::make_unique<SharedStore>(store));
    // The size at this moment, 300 x 200, becomes both minimum and maximum.
    placement.setPreventResize(true);
    EXPECT_EQ(form.minimumSize(), QSize(300, 200));
    EXPECT_EQ(form.maximumSize(), QSize(300, 200));
    placement.setPreventResize(false);
    // The last four numbers are the largest size, 800 x 600, then the smallest, 200 x 100. The
    // fixed size is released first, so these limits replace it.
    placement.setMinMaxInfo({0, 0, 800, 600, 200, 100});
    EXPECT_EQ(form.minimumSize(), QSize(200, 100));
    EXPECT_EQ(form.maximumSize(), QSize(800, 600));
}

} // namespace
} // namespace oxa::gui
