// The shadowed label, offscreen: sizing, the disabled shadow, pointer reports, focus control.
#include "controls/shadow_label.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace oxa::gui {
namespace {

// The bounding box of the pixels of one colour.
QRect Extent(const QImage& image, QColor colour) {
    // Starts as a null rectangle, which |= replaces by the first matching pixel. With no match it
    // stays null, so isEmpty() tells that the colour is absent. Only exact matches count, so
    // blended edge pixels are passed over.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == colour) box |= QRect(x, y, 1, 1);
    return box;
}

TEST(ShadowLabel, EmptyCaptionKeepsOneLine) {
    ShadowLabel empty;
    ShadowLabel text(QStringLiteral("Xy"));
    EXPECT_EQ(empty.height(), text.height());
    // Guards against both labels being equally flat, which the comparison above would accept.
    EXPECT_GT(empty.height(), 5);
    // A caption of nothing but the accelerator mark must still get a full line.
    ShadowLabel ampersand(QStringLiteral("&"));
    EXPECT_EQ(ampersand.height(), text.height());
}

TEST(ShadowLabel, RightAlignedKeepsItsRightEdge) {
    QWidget parent;
    ShadowLabel label(QStringLiteral("short"), &parent);
    label.setAlignment(Qt::AlignRight);
    label.move(100, 10);
    // Taken before the caption changes. The longer text widens the label, and with the right edge
    // held its left edge has to move below 100.
    const int right = label.geometry().right();
    label.setCaption(QStringLiteral("a much longer caption"));
    EXPECT_EQ(label.geometry().right(), right);
    EXPECT_LT(label.x(), 100);
}

TEST(ShadowLabel, ShadowDrawnAtItsOffsetAndDisabledFallback) {
    ShadowLabel label(QStringLiteral("MM"));
    QFont font = label.font();
    // Big letters have strokes wide enough to hold pixels of the pure colour, which Extent needs.
    font.setPixelSize(24);
    label.setFont(font);
    QPalette p = label.palette();
    // Every role gets a colour of its own, so that each layer can be measured alone: black text,
    // red shadow, green highlight, blue disabled text.
    p.setColor(QPalette::Window, Qt::white);
    p.setColor(QPalette::WindowText, Qt::black);
    p.setColor(QPalette::Light, Qt::green);
    p.setColor(QPalette::Disabled, QPalette::Text, Qt::blue);
    label.setPalette(p);
    label.setShadowColor(Qt::red);
    label.setShadowPos(ShadowPos::RightBottom);
    label.setShadowSize(3);
    {
        const QImage shot = label.grab().toImage();
        const QRect text = Extent(shot, Qt::black);
        const QRect shadow = Extent(shot, Qt::red);
        ASSERT_FALSE(text.isEmpty());
        ASSERT_FALSE(shadow.isEmpty());
        // Text and shadow are the same letters drawn twice, so their edges differ by exactly the
        // shadow size.
        EXPECT_EQ(shadow.right() - text.right(), 3);
        EXPECT_EQ(shadow.bottom() - text.bottom(), 3);
    }
    // Disabled without a shadow of its own: grey text with a 1-pixel highlight right and below.
    label.setShadowSize(0);
    label.setEnabled(false);
    const QImage shot = label.grab().toImage();
    const QRect text = Extent(shot, Qt::blue);
    const QRect shadow = Extent(shot, Qt::green);
    ASSERT_FALSE(text.isEmpty());
    ASSERT_FALSE(shadow.isEmpty());
    EXPECT_EQ(shadow.right() - text.right(), 1);
    EXPECT_EQ(shadow.bottom() - text.bottom(), 1);
    // No black may be left: the disabled text replaces the normal one and is not drawn over it.
    EXPECT_TRUE(Extent(shot, Qt::black).isEmpty());
}

TEST(ShadowLabel, PointerReportsOnlyInTheForeground) {
    QWidget window;
    window.resize(200, 100);
    auto* label = new ShadowLabel(QStringLiteral("Scan my computer"), &window);
    label->move(20, 20);
    bool foreground = false;
    // Captures the flag by reference, so setting it later changes the answer without installing a
    // new test.
    label->setForegroundTest([&] { return foreground; });
    window.show();
    QSignalSpy entered(label, &ShadowLabel::mouseEntered);
    QSignalSpy left(label, &ShadowLabel::mouseLeft);
    const QPoint inside = label->geometry().center();

    QTest::mouseMove(&window, inside);
    QTest::mouseMove(&window, QPoint(190, 90));
    EXPECT_EQ(entered.count(), 0); // another program has the foreground

    foreground = true;
    // The pointer was last at (190,90), outside the label, so this move is a real entry and the
    // first to be reported.
    QTest::mouseMove(&window, inside);
    ASSERT_EQ(entered.count(), 1);
    // Pressed on the label and dragged out: no leave until the button comes up.
    QTest::mousePress(label, Qt::LeftButton, {}, label->rect().center());
    QTest::mouseMove(&window, QPoint(190, 90));
    EXPECT_EQ(left.count(), 0);
    // The point is in label coordinates, well outside it. The leave held back during the drag is
    // sent now, once.
    QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(-50, -50));
    EXPECT_EQ(left.count(), 1);
    EXPECT_FALSE(label->mouseInControl());
    // A click that starts and ends on the label keeps it entered.
    QTest::mouseMove(&window, QPoint(190, 80));
    QTest::mouseMove(&window, inside);
    ASSERT_EQ(entered.count(), 2);
    QTest::mouseClick(label, Qt::LeftButton, {}, label->rect().center());
    // Still the 1 from the drag: this release fell inside the label, so it sends no leave.
    EXPECT_EQ(left.count(), 1);
    EXPECT_TRUE(label->mouseInControl());
}

TEST(ShadowLabel, AcceleratorFocusesItsControl) {
    QWidget window;
    auto* label = new ShadowLabel(QStringLiteral("&Name"), &window);
    auto* other = new QLineEdit(&window);
    auto* edit = new QLineEdit(&window);
    edit->move(0, 40);
    other->move(0, 80);
    label->setFocusControl(edit);
    window.show();
    window.activateWindow();
    // Shortcuts and hasFocus() both depend on the window being active, so the test waits for that
    // first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Puts the focus elsewhere, so that only the accelerator can bring it to the edit.
    other->setFocus();
    EXPECT_TRUE(IsForegroundApplication());
    // The mark stands before the N of the caption, which makes the key Alt+N.
    QTest::keyClick(&window, Qt::Key_N, Qt::AltModifier);
    EXPECT_TRUE(edit->hasFocus());
    // Without the accelerator mark the key does nothing.
    other->setFocus();
    label->setShowAccelChar(false);
    QTest::keyClick(&window, Qt::Key_N, Qt::AltModifier);
    EXPECT_TRUE(other->hasFocus());
    window.hide();
    // Hiding the only window leaves the application without an active one.
    EXPECT_FALSE(IsForegroundApplication());
}

TEST(ShadowLabel, FocusControlClearedWhenDestroyed) {
    ShadowLabel label(QStringLiteral("&Name"));
    // Created without a parent, so the test can delete it while the label still refers to it.
    auto* edit = new QLineEdit;
    label.setFocusControl(edit);
    EXPECT_EQ(label.focusControl(), edit);
    delete edit;
    // The label must notice the deletion by itself, since nothing resets the control here;
    // otherwise it would return a dangling pointer.
    EXPECT_EQ(label.focusControl(), nullptr);
}

} // namespace
} // namespace oxa::gui
