/*
 * Paints a button from pictures and turns pointer events into state and signals. The event
 * handlers pass their data to the Notify methods, which update hover_ or pressed_, ask for a
 * repaint and then emit. paintEvent reads that state, has ChooseGlintPicture select a picture and
 * composes it off screen with DrawImageKeyed before drawing the result in one go. In transparent
 * mode a second keyed copy removes the key colour. The state must change before the repaint,
 * because painting depends on nothing else to know what happened.
 */
#include "controls/glint_button.h"

#include <QMouseEvent>
#include <QPainter>

namespace oxa::gui {

// Walks the destination pixels and looks up a source pixel for each, so enlarging leaves no gaps.
// Pixels are overwritten together with their alpha, not blended.
void DrawImageKeyed(QImage& dest, QRect destRect, const QImage& source, QRect sourceRect,
                    std::optional<QRgb> key) {
    if (source.isNull() || dest.isNull()) return;
    // An empty destination size means the full size of the source image, and an empty source part
    // means the whole image.
    if (destRect.width() < 1) destRect.setWidth(source.width());
    if (destRect.height() < 1) destRect.setHeight(source.height());
    if (sourceRect.width() < 1 || sourceRect.height() < 1) sourceRect = source.rect();
    // Cuts away what lies outside the image, which keeps the computed source rows and columns
    // within its bounds.
    sourceRect &= source.rect();
    if (sourceRect.isEmpty()) return;
    const QImage from = source.convertToFormat(QImage::Format_ARGB32);
    // The loops write whole QRgb values, so the destination needs 32 bits per pixel. Another
    // format is replaced in the caller's own image.
    if (dest.format() != QImage::Format_ARGB32 && dest.format() != QImage::Format_RGB32)
        dest = dest.convertToFormat(QImage::Format_ARGB32);
    // Limits the writing to the image, while the offsets below still count from destRect; a target
    // partly outside is cropped, not shifted.
    const QRect clip = destRect & dest.rect();
    for (int y = clip.top(); y <= clip.bottom(); ++y) {
        // Integer division picks the nearest row at or before the exact one. With 10 source rows
        // on 50 destination rows, row 49 reads 49 * 10 / 50 = 9, the last.
        const int sy =
            sourceRect.top() + (y - destRect.top()) * sourceRect.height() / destRect.height();
        const auto* in = reinterpret_cast<const QRgb*>(from.constScanLine(sy));
        auto* out = reinterpret_cast<QRgb*>(dest.scanLine(y));
        for (int x = clip.left(); x <= clip.right(); ++x) {
            const int sx =
                sourceRect.left() + (x - destRect.left()) * sourceRect.width() / destRect.width();
            const QRgb pixel = in[sx];
            // Alpha is forced to opaque on both sides, so only red, green and blue decide whether
            // a pixel matches the key.
            if (key && qRgb(qRed(pixel), qGreen(pixel), qBlue(pixel)) == (*key | 0xFF000000u))
                continue;
            out[x] = pixel;
        }
    }
}

GlintButton::GlintButton(QWidget* parent) : QWidget(parent) {
    resize(50, 50);
    setAttribute(Qt::WA_OpaquePaintEvent, true);
}

// Needs an up picture to copy from and does nothing without one. A picture filled here no longer
// counts as empty, so later calls leave it alone.
void GlintButton::FillMissingImages() {
    if (up_.width() <= 0) return;
    for (QImage* image : {&down_, &over_, &disabled_})
        if (image->width() == 0) *image = up_.copy();
}

void GlintButton::setUpImage(const QImage& image) {
    up_ = image.copy();
    FillMissingImages();
    update();
}
void GlintButton::setDownImage(const QImage& image) {
    down_ = image.copy();
    update();
}
void GlintButton::setMouseOverImage(const QImage& image) {
    over_ = image.copy();
}
void GlintButton::setDisabledImage(const QImage& image) {
    disabled_ = image.copy();
}

void GlintButton::setStretch(bool on) {
    if (on == stretch_) return;
    stretch_ = on;
    update();
}

void GlintButton::setTransparent(bool on) {
    if (on == transparent_) return;
    transparent_ = on;
    // Opaque buttons spare the parent painting below them.
    setAttribute(Qt::WA_OpaquePaintEvent, !on);
    update();
}

void GlintButton::setTransparentColor(QColor color) {
    if (color == key_) return;
    key_ = color;
    update();
}

// ButtonFace has no picture and would get the up picture here; paintEvent deals with it before
// calling.
const QImage& GlintButton::Picture(GlintPicture which) const {
    switch (which) {
    case GlintPicture::Down:
        return down_;
    case GlintPicture::MouseOver:
        return over_;
    case GlintPicture::Disabled:
        return disabled_;
    default:
        return up_;
    }
}

void GlintButton::RepaintNow() {
    // A transparent button lets the parent repaint first; an opaque one paints at once.
    if (transparent_)
        update();
    else
        repaint();
}

void GlintButton::paintEvent(QPaintEvent*) {
    // A down or over picture that was set to an empty image is replaced by the up picture at this
    // point.
    if (down_.width() == 0 || over_.width() == 0) FillMissingImages();
    QImage off(size(), QImage::Format_ARGB32);
    const QColor parentBackground =
        parentWidget() != nullptr
            ? parentWidget()->palette().color(parentWidget()->backgroundRole())
            : palette().color(QPalette::Window);
    // Filling with the key colour makes the area a smaller picture leaves uncovered vanish along
    // with the picture's own key pixels.
    off.fill(transparent_ ? key_ : parentBackground);
    const GlintPicture which = ChooseGlintPicture(up_.width(), isEnabled(), pressed_, hover_);
    const std::optional<QRgb> key = transparent_ ? std::optional<QRgb>(key_.rgb()) : std::nullopt;
    if (which == GlintPicture::ButtonFace) {
        off.fill(palette().color(QPalette::Button));
    } else {
        const QImage& picture = Picture(which);
        // Unstretched, the picture keeps its size at the top left corner, and whatever exceeds the
        // button is clipped.
        const QRect target = GlintPictureStretched(which, stretch_)
                                 ? off.rect()
                                 : QRect(QPoint(0, 0), picture.size());
        DrawImageKeyed(off, target, picture, picture.rect(), key);
    }
    if (transparent_) {
        // Key-coloured pixels become fully transparent, so the parent shows through them.
        QImage shown(size(), QImage::Format_ARGB32);
        shown.fill(Qt::transparent);
        DrawImageKeyed(shown, shown.rect(), off, off.rect(), key);
        off = shown;
    }
    QPainter(this).drawImage(0, 0, off);
}

// The signal comes last, so a slot that asks hovering() gets the new answer.
void GlintButton::NotifyEnter() {
    hover_ = true;
    RepaintNow();
    emit mouseEntered();
}

void GlintButton::NotifyLeave() {
    hover_ = false;
    RepaintNow();
    emit mouseLeft();
}

// Other buttons and a disabled control are ignored entirely, without state change or signal.
void GlintButton::NotifyPress(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint at) {
    if (button != Qt::LeftButton || !isEnabled()) return;
    pressed_ = true;
    // Painted at once even when transparent, so the pressed look is visible before a slot starts
    // work.
    repaint();
    emit mouseDown(button, modifiers, at);
}

void GlintButton::NotifyRelease(Qt::MouseButton button, Qt::KeyboardModifiers modifiers,
                                QPoint at) {
    if (button != Qt::LeftButton || !isEnabled()) return;
    // Saved before it is cleared, because a click requires that the press began on this button.
    // The release must also fall inside: at 50 by 50, (49, 49) clicks and (50, 50) does not.
    const bool wasPressed = pressed_;
    pressed_ = false;
    repaint();
    emit mouseUp(button, modifiers, at);
    if (wasPressed && rect().contains(at)) emit clicked();
}

void GlintButton::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    NotifyEnter();
}

void GlintButton::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    NotifyLeave();
}

void GlintButton::mousePressEvent(QMouseEvent* event) {
    // Accepted, so the release comes back here rather than to the parent.
    event->accept();
    NotifyPress(event->button(), event->modifiers(), event->position().toPoint());
}

void GlintButton::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    NotifyRelease(event->button(), event->modifiers(), event->position().toPoint());
}

} // namespace oxa::gui
