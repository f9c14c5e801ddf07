/*
 * Draws a caption with an optional shadow behind it, fits the widget to that text, and turns
 * pointer and shortcut events into signals or a focus change. Painting and sizing both go through
 * DrawText with flags from TextFlags, so the measured size and the drawn text follow the same
 * wrapping and shadow rules. Pointer events are fed to tracker_, whose answer Report turns into
 * signals. Setters return early on an unchanged value, which avoids needless repaints and resizes.
 * The accelerator is grabbed again when the caption, the focus control or the accelerator setting
 * changes.
 */
#include "controls/shadow_label.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcutEvent>
#include <QStyleOptionFocusRect>

namespace oxa::gui {

bool IsForegroundApplication() {
    return QApplication::activeWindow() != nullptr;
}

ShadowLabel::ShadowLabel(QWidget* parent) : ShadowLabel(QString(), parent) {}

ShadowLabel::ShadowLabel(const QString& caption, QWidget* parent)
    : QWidget(parent), caption_(caption), shadowColor_(palette().color(QPalette::Light)) {
    resize(65, 17);
    // Tells Qt not to erase the background first, as paintEvent fills it. setTransparent has to
    // switch this attribute together with the flag, or the area behind the text would be left
    // unpainted.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    // focused_ remembers the last answer, so focus moving between unrelated widgets causes no
    // repaint. The `this` context ends the connection when the label is destroyed.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        const bool focused = focusControl_ != nullptr && now == focusControl_;
        if (focused == focused_) return;
        focused_ = focused;
        if (showFocus_) update();
    });
    // During construction the virtual LabelText resolves to this class's version, so a descendant
    // with its own text must call AdjustSize once it is built.
    AdjustSize();
}

void ShadowLabel::setCaption(const QString& caption) {
    if (caption == caption_) return;
    caption_ = caption;
    update();
    AdjustSize();
    UpdateAccelerator();
}

void ShadowLabel::setAlignment(Qt::Alignment alignment) {
    // Vertical bits are dropped because the vertical place comes from layout_; TextFlags adds
    // AlignTop itself.
    alignment &= Qt::AlignHorizontal_Mask;
    if (alignment == alignment_) return;
    alignment_ = alignment;
    update();
}

void ShadowLabel::setAutoSize(bool on) {
    if (on == autoSize_) return;
    autoSize_ = on;
    AdjustSize();
}

void ShadowLabel::setFocusControl(QWidget* control) {
    if (control == focusControl_) return;
    focusControl_ = control; // QPointer: cleared when the control is destroyed
    UpdateAccelerator();
    if (showFocus_) update();
}

void ShadowLabel::setTextLayout(TextLayout layout) {
    if (layout == layout_) return;
    layout_ = layout;
    update();
}

void ShadowLabel::setShadowColor(QColor color) {
    if (color == shadowColor_) return;
    shadowColor_ = color;
    update();
}

void ShadowLabel::setShadowSize(int size) {
    // Clamped before the comparison, so going from 300 to 400 counts as no change: both are stored
    // as 255. A negative size becomes 0, which draws no shadow.
    size = std::clamp(size, 0, 255);
    if (size == shadow_.size) return;
    shadow_.size = size;
    AdjustSize();
    update();
}

void ShadowLabel::setShadowPos(ShadowPos pos) {
    if (pos == shadow_.pos) return;
    shadow_.pos = pos;
    update();
}

void ShadowLabel::setShowAccelChar(bool on) {
    if (on == showAccel_) return;
    showAccel_ = on;
    UpdateAccelerator();
    update();
}

void ShadowLabel::setShowFocus(bool on) {
    if (on == showFocus_) return;
    showFocus_ = on;
    update();
}

void ShadowLabel::setTransparent(bool on) {
    if (on == transparent_) return;
    transparent_ = on;
    setAttribute(Qt::WA_OpaquePaintEvent, !on);
    update();
}

void ShadowLabel::setWordWrap(bool on) {
    if (on == wordWrap_) return;
    wordWrap_ = on;
    AdjustSize();
    update();
}

// With TextShowMnemonic "&File" is drawn as "File" with its F underlined; without it the ampersand
// is drawn as a character.
int ShadowLabel::TextFlags() const {
    int flags = Qt::TextExpandTabs | static_cast<int>(alignment_) | Qt::AlignTop;
    if (wordWrap_) flags |= Qt::TextWordWrap;
    if (showAccel_) flags |= Qt::TextShowMnemonic;
    return flags;
}

// An empty caption (or a lone accelerator mark) is measured as a blank, so the label keeps
// one line's height.
QString ShadowLabel::MeasuredText() const {
    QString text = LabelText();
    if (text.isEmpty() || (showAccel_ && text == QStringLiteral("&"))) text += QLatin1Char(' ');
    return text;
}

// Measures the text and, unless measureOnly is set, paints it. The result covers text and shadow,
// and `painter` may be null when only measuring.
QRect ShadowLabel::DrawText(QPainter* painter, QRect rect, int flags, bool measureOnly) const {
    const QString text = measureOnly ? MeasuredText() : LabelText();
    const ShadowSpec shadow = EffectiveShadow(shadow_, isEnabled());
    const ShadowOffset offset = OffsetOf(shadow);
    const QColor shadowColor = isEnabled() ? shadowColor_ : palette().color(QPalette::Light);
    const QColor textColor =
        isEnabled() ? DefaultFontColor() : palette().color(QPalette::Disabled, QPalette::Text);
    // Uses the widget's own metrics, so no painter is needed; paintEvent gives its painter the
    // same font to keep the two in step.
    const QRect measured = fontMetrics().boundingRect(rect, flags, text);
    if (!measureOnly) {
        // The shadow goes first so that the text lies over it.
        if (shadow.size > 0) {
            painter->setPen(shadowColor);
            painter->drawText(rect.translated(offset.dx, offset.dy), flags, text);
        }
        painter->setPen(textColor);
        painter->drawText(rect, flags, text);
    }
    // Sideways the result is the union of text and shadow; downwards it grows by the shadow size
    // whatever the direction. Text of 40x13 at 0,0 with size 1 and offset -1,-1 gives x -1, width
    // 41, top 0, height 14. setTop also changes the height, so setHeight has to follow it.
    QRect result = measured.united(measured.translated(offset.dx, offset.dy));
    result.setTop(measured.top());
    result.setHeight(measured.height() + std::max(0, shadow.size));
    return result;
}

void ShadowLabel::paintEvent(QPaintEvent*) {
    if (!isEnabled()) tracker_.StopDragging();
    QPainter painter(this);
    painter.setFont(font());
    if (!transparent_) painter.fillRect(rect(), palette().color(QPalette::Window));
    // One pixel is kept free on the left and right; AdjustSize allows for the same margin.
    QRect textRect = rect().adjusted(1, 0, -1, 0);
    const int flags = TextFlags();
    if (layout_ != TextLayout::Top) {
        // The spare height decides the shift: a 40 pixel label with 14 pixels of text passes 26.
        // The rectangle then shrinks to the text's height, and so does the focus frame below.
        const QRect measured = DrawText(&painter, textRect, flags, true);
        const int shift = LayoutShift(layout_, textRect.height() - measured.height());
        textRect =
            QRect(textRect.left(), textRect.top() + shift, textRect.width(), measured.height());
    }
    DrawText(&painter, textRect, flags, false);
    if (showFocus_ && focusControl_ != nullptr && focusControl_->hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = textRect.adjusted(-1, 0, 1, 0);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

void ShadowLabel::AdjustSize() {
    if (!autoSize_) return;
    // Measured from the left whatever the alignment; a right-aligned label then keeps its
    // right edge.
    const int flags = (TextFlags() & ~Qt::AlignHorizontal_Mask) | Qt::AlignLeft;
    // Wrapped text keeps the current width as its limit, so mainly the height adapts, and at least
    // 1 remains for a very narrow label. Unwrapped text gets a width it won't reach in practice.
    const int limit = wordWrap_ ? std::max(1, width() - 2) : 1 << 20;
    QRect measured = DrawText(nullptr, QRect(1, 0, limit, 1 << 20), flags, true);
    measured.adjust(-1, 0, 1, 0);
    // The size runs from the widget's origin to the far edge. Text 40 wide at x 1 becomes x 0 and
    // width 42 with both margins, so the label is 42 wide.
    const int newWidth = measured.x() + measured.width();
    const int newHeight = measured.y() + measured.height();
    QRect geometry = this->geometry();
    // visualAlignment takes the layout direction into account, so a left-aligned label in a
    // right-to-left layout also keeps its right edge.
    const bool rightAligned =
        (QStyle::visualAlignment(layoutDirection(), alignment_) & Qt::AlignRight) != 0;
    // QRect::right() is the last pixel inside, hence the + 1: with right 99 and a new width of 42,
    // left becomes 58.
    if (rightAligned) geometry.setLeft(geometry.right() + 1 - newWidth);
    geometry.setWidth(newWidth);
    geometry.setHeight(newHeight);
    setGeometry(geometry);
}

void ShadowLabel::Report(HoverTracker::Report report) {
    if (report == HoverTracker::Report::Enter) emit mouseEntered();
    if (report == HoverTracker::Report::Leave) emit mouseLeft();
}

// Looks up the real pointer position, for changes that come without an enter or leave event.
// widgetAt gives the topmost widget, so a covered label doesn't count as under the pointer.
void ShadowLabel::UpdateTracking() {
    const bool under = QApplication::widgetAt(QCursor::pos()) == this;
    Report(tracker_.Update(isEnabled(), under, Foreground()));
}

void ShadowLabel::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    Report(tracker_.Entered(isEnabled(), Foreground()));
}

void ShadowLabel::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    Report(tracker_.Left(isEnabled()));
}

void ShadowLabel::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::LeftButton) tracker_.LeftButtonDown(isEnabled());
    if (event->button() == Qt::RightButton) UpdateTracking();
}

void ShadowLabel::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    const bool left = event->button() == Qt::LeftButton;
    // Qt sends the release to the widget that got the press, even when the pointer has since moved
    // outside it.
    const bool inside = rect().contains(event->position().toPoint());
    // Where the button came up, which is where the pointer is now.
    const bool under = inside && QApplication::widgetAt(event->globalPosition().toPoint()) == this;
    Report(tracker_.ButtonUp(left, isEnabled(), under, Foreground()));
    // A click needs only the release within the rectangle, while `under` above also requires that
    // no other widget covers the spot. The signal comes after any enter or leave signal.
    if (left && inside && isEnabled()) emit clicked();
}

void ShadowLabel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        UpdateTracking();
        update();
    }
    if (event->type() == QEvent::FontChange) AdjustSize();
}

void ShadowLabel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The label may appear beneath a pointer that isn't moving.
    UpdateTracking();
}

void ShadowLabel::UpdateAccelerator() {
    // The old shortcut is released first, or its key would stay grabbed after the caption changes.
    // An id of 0 means that none is held.
    if (shortcutId_ != 0) releaseShortcut(shortcutId_);
    shortcutId_ = 0;
    if (!showAccel_ || focusControl_ == nullptr) return;
    const QKeySequence key = QKeySequence::mnemonic(LabelText());
    if (!key.isEmpty()) shortcutId_ = grabShortcut(key);
}

bool ShadowLabel::event(QEvent* event) {
    if (event->type() == QEvent::Shortcut &&
        static_cast<QShortcutEvent*>(event)->shortcutId() == shortcutId_) {
        // Destroying the control clears the pointer without running UpdateAccelerator, so the
        // shortcut can still arrive and null is checked here.
        if (focusControl_ != nullptr && isEnabled() && showAccel_ && focusControl_->isEnabled() &&
            focusControl_->focusPolicy() != Qt::NoFocus) {
            focusControl_->setFocus(Qt::ShortcutFocusReason);
            return true;
        }
    }
    // QWidget::event dispatches to the paint, mouse and change handlers above, so unhandled events
    // must reach it.
    return QWidget::event(event);
}

} // namespace oxa::gui
