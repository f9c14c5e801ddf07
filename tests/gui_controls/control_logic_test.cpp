// Picture choice of the four-image button, the label's shadow geometry and its pointer
// tracking, without a display.
#include "controls/control_logic.h"

#include <gtest/gtest.h>

namespace oxa::gui {
namespace {

TEST(GlintPictureChoice, StateOrder) {
    struct Case {
        int upWidth;
        bool enabled, pressed, hover;
        GlintPicture expected;
    };
    const Case cases[] = {
        {116, true, false, false, GlintPicture::Up},
        {116, true, false, true, GlintPicture::MouseOver},
        {116, true, true, true, GlintPicture::Down},       // pressed beats hover
        {116, false, true, true, GlintPicture::Disabled},  // disabled beats everything
        {1, true, false, false, GlintPicture::ButtonFace}, // 1 pixel wide counts as none
        {0, false, false, false, GlintPicture::ButtonFace},
        {2, true, false, false, GlintPicture::Up},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChooseGlintPicture(c.upWidth, c.enabled, c.pressed, c.hover), c.expected)
            << c.upWidth << c.enabled << c.pressed << c.hover;
    EXPECT_FALSE(GlintPictureStretched(GlintPicture::Disabled, true));
    EXPECT_TRUE(GlintPictureStretched(GlintPicture::Down, true));
    EXPECT_FALSE(GlintPictureStretched(GlintPicture::Up, false));
}

TEST(LabelShadow, OffsetsAndDisabledFallback) {
    EXPECT_EQ(OffsetOf({ShadowPos::LeftTop, 2}), (ShadowOffset{-2, -2}));
    EXPECT_EQ(OffsetOf({ShadowPos::LeftBottom, 1}), (ShadowOffset{-1, 1}));
    EXPECT_EQ(OffsetOf({ShadowPos::RightBottom, 3}), (ShadowOffset{3, 3}));
    EXPECT_EQ(OffsetOf({ShadowPos::RightTop, 1}), (ShadowOffset{1, -1}));
    EXPECT_EQ(EffectiveShadow({ShadowPos::LeftTop, 0}, false),
              (ShadowSpec{ShadowPos::RightBottom, 1}));
    EXPECT_EQ(EffectiveShadow({ShadowPos::LeftTop, 0}, true), (ShadowSpec{ShadowPos::LeftTop, 0}));
    EXPECT_EQ(EffectiveShadow({ShadowPos::RightTop, 2}, false),
              (ShadowSpec{ShadowPos::RightTop, 2}));
    EXPECT_EQ(LayoutShift(TextLayout::Center, 7), 3);
    EXPECT_EQ(LayoutShift(TextLayout::Center, -3), -1); // towards zero
    EXPECT_EQ(LayoutShift(TextLayout::Bottom, 7), 7);
    EXPECT_EQ(LayoutShift(TextLayout::Top, 7), 0);
}

TEST(HoverTracking, ForegroundAndDragging) {
    using R = HoverTracker::Report;
    {
        HoverTracker t; // another program in the foreground: no enter
        EXPECT_EQ(t.Entered(true, false), R::None);
        EXPECT_EQ(t.Left(true), R::None);
    }
    {
        HoverTracker t; // disabled labels report nothing
        EXPECT_EQ(t.Entered(false, true), R::None);
    }
    {
        HoverTracker t; // pressed on the label and dragged out: leave comes at the release
        EXPECT_EQ(t.Entered(true, true), R::Enter);
        EXPECT_EQ(t.Entered(true, true), R::None); // once
        t.LeftButtonDown(true);
        EXPECT_EQ(t.Left(true), R::None);
        EXPECT_TRUE(t.inside());
        EXPECT_EQ(t.ButtonUp(true, true, false, true), R::Leave);
        EXPECT_FALSE(t.dragging());
    }
    {
        HoverTracker t; // a right release does not end the left drag
        EXPECT_EQ(t.Entered(true, true), R::Enter);
        t.LeftButtonDown(true);
        EXPECT_EQ(t.ButtonUp(false, true, true, true), R::None);
        EXPECT_TRUE(t.dragging());
    }
    {
        HoverTracker t; // disabling while inside reports the leave
        EXPECT_EQ(t.Entered(true, true), R::Enter);
        EXPECT_EQ(t.Update(false, true, true), R::Leave);
        EXPECT_EQ(t.Update(true, true, true), R::Enter);
    }
}

} // namespace
} // namespace oxa::gui
