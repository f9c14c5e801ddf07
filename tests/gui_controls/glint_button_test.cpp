// The four-image button, offscreen: pictures per state, colour key, press rules.
#include "controls/glint_button.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace oxa::gui {
namespace {

QImage Filled(int w, int h, QColor c) {
    // A new QImage has undefined pixels, so the fill is needed before any pixel is compared.
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(c);
    return image;
}

QColor At(QWidget& w, int x, int y) {
    // Coordinates are those of the grabbed widget. The button sits at (10,10) in its parent, so
    // (15,15) in the parent is (5,5) in the button.
    return w.grab().toImage().pixelColor(x, y);
}

class GlintButtonTest : public ::testing::Test {
  protected:
    GlintButtonTest() {
        parent_.resize(200, 100);
        parent_.setAutoFillBackground(true);
        QPalette p = parent_.palette();
        // A red that no picture here uses: finding it inside the button proves that the parent
        // shows through there.
        p.setColor(QPalette::Window, QColor(200, 0, 0));
        parent_.setPalette(p);
        button_ = new GlintButton(&parent_);
        button_->setGeometry(10, 10, 50, 40);
        parent_.show();
    }
    QWidget parent_;
    // Owned by parent_ as its child widget and deleted with it.
    GlintButton* button_;
};

TEST_F(GlintButtonTest, OnlyUpImageFillsTheOthers) {
    button_->setUpImage(Filled(50, 40, Qt::blue));
    EXPECT_EQ(button_->downImage(), button_->upImage());
    EXPECT_EQ(button_->mouseOverImage(), button_->upImage());
    EXPECT_EQ(button_->disabledImage(), button_->upImage());
}

TEST_F(GlintButtonTest, EachStateShowsItsPicture) {
    button_->setUpImage(Filled(50, 40, Qt::blue));
    button_->setDownImage(Filled(50, 40, Qt::green));
    button_->setMouseOverImage(Filled(50, 40, Qt::yellow));
    // Smaller than the 50 x 40 button, so that one pixel inside it and one outside can tell drawn
    // at its own size from stretched.
    button_->setDisabledImage(Filled(10, 10, Qt::black));
    EXPECT_EQ(At(*button_, 5, 5), QColor(Qt::blue));

    QSignalSpy entered(button_, &GlintButton::mouseEntered);
    QTest::mouseMove(&parent_, QPoint(30, 30)); // over the button
    QTest::qWait(20);
    if (entered.count() == 0) button_->NotifyEnter(); // the platform gave no enter
    EXPECT_TRUE(button_->hovering());
    EXPECT_EQ(At(*button_, 5, 5), QColor(Qt::yellow));

    QSignalSpy down(button_, &GlintButton::mouseDown);
    // Only the left button presses: a right press changes no state and sends no mouseDown.
    QTest::mousePress(button_, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_FALSE(button_->pressed());
    EXPECT_EQ(down.count(), 0);
    QTest::mouseRelease(button_, Qt::RightButton, {}, QPoint(5, 5));

    QSignalSpy clicked(button_, &GlintButton::clicked);
    QTest::mousePress(button_, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(button_->pressed());
    EXPECT_EQ(down.count(), 1);
    // The button was hovering before the press, so green instead of yellow shows that the pressed
    // picture goes before the hover picture.
    EXPECT_EQ(At(*button_, 5, 5), QColor(Qt::green));
    QTest::mouseRelease(button_, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(button_->pressed());
    EXPECT_EQ(clicked.count(), 1);

    // Disabled: its picture unscaled even when stretching; presses change nothing.
    button_->setStretch(true);
    button_->setEnabled(false);
    EXPECT_EQ(At(*button_, 5, 5), QColor(Qt::black));
    EXPECT_EQ(At(*button_, 30, 30), QColor(200, 0, 0)); // the parent's background
    // Called directly because Qt delivers no mouse presses to a disabled widget. The count stays
    // at the 1 from the left press above.
    button_->NotifyPress(Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(button_->pressed());
    EXPECT_EQ(down.count(), 1);
}

TEST_F(GlintButtonTest, StretchScalesNormalPictures) {
    button_->setUpImage(Filled(10, 10, Qt::blue));
    EXPECT_EQ(At(*button_, 30, 30), QColor(200, 0, 0)); // unscaled: parent colour
    button_->setStretch(true);
    EXPECT_EQ(At(*button_, 30, 30), QColor(Qt::blue));
}

TEST_F(GlintButtonTest, NarrowPictureShowsButtonFace) {
    button_->setUpImage(Filled(1, 40, Qt::blue));
    // A picture one pixel wide brings up the palette's button colour at a point it does not cover,
    // where the 10 x 10 picture of the stretch test leaves the parent's red.
    EXPECT_EQ(At(*button_, 20, 20), button_->palette().color(QPalette::Button));
}

TEST_F(GlintButtonTest, KeyColourShowsTheParent) {
    QImage picture = Filled(50, 40, Qt::white);
    // Columns 0 to 24 stay white and 25 to 49 turn blue. The checks read parent x 15 and 45, which
    // are button columns 5 and 35, one in each half.
    for (int y = 0; y < 40; ++y)
        for (int x = 25; x < 50; ++x)
            picture.setPixelColor(x, y, Qt::blue);
    button_->setUpImage(picture);
    // Opaque: white is drawn as white.
    EXPECT_EQ(At(parent_, 15, 15), QColor(Qt::white));
    // No key colour has been set yet, and it is the white half that disappears.
    button_->setTransparent(true);
    EXPECT_EQ(At(parent_, 15, 15), QColor(200, 0, 0));
    EXPECT_EQ(At(parent_, 45, 15), QColor(Qt::blue));
    button_->setTransparentColor(Qt::blue); // another key hides the other half
    EXPECT_EQ(At(parent_, 15, 15), QColor(Qt::white));
    EXPECT_EQ(At(parent_, 45, 15), QColor(200, 0, 0));
}

TEST(KeyedDrawing, ScalesAndSkipsKeyPixels) {
    QImage dest = Filled(4, 4, Qt::red);
    QImage source = Filled(2, 2, Qt::blue);
    source.setPixelColor(1, 1, Qt::white);
    // The empty source rectangle stands for the whole image. From 2 x 2 to 4 x 4 each source pixel
    // covers a 2 x 2 block, so (1,1) still comes from source (0,0), while (2,2) and (3,3) come
    // from the white key pixel and keep the red.
    DrawImageKeyed(dest, QRect(0, 0, 4, 4), source, QRect(), qRgb(255, 255, 255));
    EXPECT_EQ(dest.pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(dest.pixelColor(1, 1), QColor(Qt::blue));
    EXPECT_EQ(dest.pixelColor(2, 2), QColor(Qt::red)); // the key pixel, scaled up
    EXPECT_EQ(dest.pixelColor(3, 3), QColor(Qt::red));
    // A destination partly outside is clipped, never written out of bounds.
    DrawImageKeyed(dest, QRect(3, 3, 10, 10), source, QRect(0, 0, 2, 2), std::nullopt);
    // Only (3,3) of the 10 x 10 target lies inside the image. It is the target's first pixel, so
    // it takes the blue of source (0,0).
    EXPECT_EQ(dest.pixelColor(3, 3), QColor(Qt::blue));
}

} // namespace
} // namespace oxa::gui
