// The toolkit-free rules of the four-image button and the shadowed label: which picture a
// button shows, where a label's shadow goes, and when a label reports the pointer entering
// and leaving it.
#pragma once

namespace oxa::gui {

// ---- Four-image button ----

enum class GlintPicture { Up, Down, MouseOver, Disabled, ButtonFace };

// An up picture narrower than 2 pixels counts as none: the button shows its face colour.
constexpr GlintPicture ChooseGlintPicture(int upWidth, bool enabled, bool pressed, bool hover) {
    if (upWidth < 2) return GlintPicture::ButtonFace;
    if (!enabled) return GlintPicture::Disabled;
    if (pressed) return GlintPicture::Down;
    if (hover) return GlintPicture::MouseOver;
    return GlintPicture::Up;
}

// The disabled picture is always drawn unscaled; the others follow Stretch.
constexpr bool GlintPictureStretched(GlintPicture picture, bool stretch) {
    return stretch && picture != GlintPicture::Disabled && picture != GlintPicture::ButtonFace;
}

// ---- Shadowed label ----

enum class ShadowPos { LeftTop, LeftBottom, RightBottom, RightTop };

struct ShadowOffset {
    int dx = 0;
    int dy = 0;
    constexpr bool operator==(const ShadowOffset&) const = default;
};

struct ShadowSpec {
    ShadowPos pos = ShadowPos::LeftTop;
    int size = 1;
    constexpr bool operator==(const ShadowSpec&) const = default;
};

// A disabled label with no shadow of its own gets a 1-pixel shadow right and below, so its
// grey text still reads as engraved.
constexpr ShadowSpec EffectiveShadow(ShadowSpec own, bool enabled) {
    if (!enabled && own.size == 0) return {ShadowPos::RightBottom, 1};
    return own;
}

constexpr ShadowOffset OffsetOf(ShadowSpec shadow) {
    const int s = shadow.size;
    switch (shadow.pos) {
    case ShadowPos::LeftTop:
        return {-s, -s};
    case ShadowPos::LeftBottom:
        return {-s, s};
    case ShadowPos::RightBottom:
        return {s, s};
    case ShadowPos::RightTop:
        return {s, -s};
    }
    return {};
}

enum class TextLayout { Top, Center, Bottom };

// How far the measured text moves down inside the label.
constexpr int LayoutShift(TextLayout layout, int freeHeight) {
    switch (layout) {
    case TextLayout::Top:
        return 0;
    case TextLayout::Center:
        return freeHeight / 2; // towards zero, also when the text is taller than the label
    case TextLayout::Bottom:
        return freeHeight;
    }
    return 0;
}

// Pointer tracking of a label: OnMouseEnter only while the program is in the foreground, and
// no OnMouseLeave while the left button that went down on the label is still held.
class HoverTracker {
  public:
    enum class Report { None, Enter, Leave };

    Report Entered(bool enabled, bool foreground) {
        if (inside_ || !enabled || !foreground) return Report::None;
        inside_ = true;
        return Report::Enter;
    }
    Report Left(bool enabled) {
        if (!inside_ || !enabled || dragging_) return Report::None;
        inside_ = false;
        return Report::Leave;
    }
    void StopDragging() { dragging_ = false; }
    void LeftButtonDown(bool enabled) {
        if (enabled) dragging_ = true;
    }
    // After every button release; `underPointer` is whether the label is the control under
    // the pointer now.
    Report ButtonUp(bool leftButton, bool enabled, bool underPointer, bool foreground) {
        if (leftButton) dragging_ = false;
        return Update(enabled, underPointer, foreground);
    }
    // After a right-button press, an enable change and becoming visible too.
    Report Update(bool enabled, bool underPointer, bool foreground) {
        const bool now = enabled && underPointer && foreground;
        if (now == inside_) return Report::None;
        inside_ = now;
        return now ? Report::Enter : Report::Leave;
    }

    bool inside() const { return inside_; }
    bool dragging() const { return dragging_; }

  private:
    bool inside_ = false;
    bool dragging_ = false;
};

} // namespace oxa::gui
