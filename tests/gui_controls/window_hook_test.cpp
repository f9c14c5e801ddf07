// Window hooks: shared filters, handled events, release, and a recreated native window.
#include "controls/window_hook.h"

#include <QCoreApplication>
#include <QEvent>
#include <gtest/gtest.h>

namespace oxa::gui {
namespace {

class CountingWidget : public QWidget {
  public:
    int received = 0;

  protected:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User) ++received;
        return QWidget::event(e);
    }
};

void Post(QWidget& w) {
    QEvent e(QEvent::User);
    QCoreApplication::sendEvent(&w, &e);
}

int ControlHooks(QWidget& w) {
    return static_cast<int>(
        w.findChildren<ControlHook*>(QString(), Qt::FindDirectChildrenOnly).size());
}

TEST(WindowHook, HooksShareOneFilterAndSeeBeforeAndAfter) {
    CountingWidget form;
    std::string log;
    WindowHook first, second;
    auto record = [&](char tag) {
        return [&log, tag](QEvent* e, bool&) {
            if (e->type() == QEvent::User) log += tag;
        };
    };
    first.setBeforeMessage(record('a'));
    first.setAfterMessage(record('A'));
    second.setBeforeMessage(record('b'));
    second.setAfterMessage([&](QEvent* e, bool&) {
        // The widget has handled the event by the time the "after" handlers run.
        if (e->type() == QEvent::User) log += form.received == 1 ? 'B' : '!';
    });
    first.setWidget(&form);
    second.setWidget(&form);
    EXPECT_EQ(ControlHooks(form), 1);
    Post(form);
    EXPECT_EQ(log, "baBA"); // last attached first, before then after
    EXPECT_EQ(form.received, 1);

    first.setActive(false);
    second.setActive(false);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(ControlHooks(form), 0);
    log.clear();
    Post(form);
    EXPECT_EQ(log, "");
    EXPECT_EQ(form.received, 2); // the widget's own handling is back, once per event
}

TEST(WindowHook, HandledBeforeStopsTheWidgetAndTheAfterHandlers) {
    CountingWidget form;
    int after = 0;
    WindowHook hook;
    hook.setBeforeMessage([](QEvent* e, bool& handled) { handled = e->type() == QEvent::User; });
    hook.setAfterMessage([&](QEvent* e, bool&) { after += e->type() == QEvent::User; });
    hook.setWidget(&form);
    Post(form);
    EXPECT_EQ(form.received, 0);
    EXPECT_EQ(after, 0);
}

TEST(WindowHook, SurvivesARecreatedWindow) {
    CountingWidget form;
    int seen = 0;
    WindowHook hook;
    hook.setAfterMessage([&](QEvent* e, bool&) { seen += e->type() == QEvent::User; });
    hook.setWidget(&form);
    form.show();
    const auto before = form.winId();
    form.setWindowFlags(Qt::Tool); // destroys and creates the native window
    form.show();
    Post(form);
    EXPECT_EQ(seen, 1);
    (void)before;
}

TEST(WindowHook, DestroyedWidgetClearsTheHook) {
    WindowHook hook;
    {
        QWidget form;
        hook.setWidget(&form);
        EXPECT_EQ(hook.widget(), &form);
    }
    EXPECT_EQ(hook.widget(), nullptr);
    hook.setActive(false); // nothing left to detach from
}

} // namespace
} // namespace oxa::gui
