// A button drawn entirely from four pictures: normal, pressed, pointer over it, disabled.
// Optionally the picture is scaled to the button, and optionally one colour is a key that
// lets the parent show through. The enter, leave, press and release notifications are public
// so that a label beside the button can forward its own to it.
#pragma once

#include "controls/control_logic.h"

#include <QColor>
#include <QImage>
#include <QWidget>
#include <optional>

namespace oxa::gui {

// Draws `source` (the part `sourceRect`, scaled to `destRect`, nearest pixel) into `dest`;
// pixels of `key` leave `dest` unchanged. A null key copies every pixel.
void DrawImageKeyed(QImage& dest, QRect destRect, const QImage& source, QRect sourceRect,
                    std::optional<QRgb> key);

class GlintButton : public QWidget {
    Q_OBJECT
  public:
    explicit GlintButton(QWidget* parent = nullptr);

    const QImage& upImage() const { return up_; }
    const QImage& downImage() const { return down_; }
    const QImage& mouseOverImage() const { return over_; }
    const QImage& disabledImage() const { return disabled_; }
    void setUpImage(const QImage& image);        // also fills the empty pictures
    void setDownImage(const QImage& image);      // repaints
    void setMouseOverImage(const QImage& image); // copies only
    void setDisabledImage(const QImage& image);  // copies only

    bool stretch() const { return stretch_; }
    void setStretch(bool on);
    bool transparent() const { return transparent_; }
    void setTransparent(bool on);
    QColor transparentColor() const { return key_; }
    void setTransparentColor(QColor color);

    bool hovering() const { return hover_; }
    bool pressed() const { return pressed_; }

    // The four pointer notifications, whoever delivers them.
    void NotifyEnter();
    void NotifyLeave();
    void NotifyPress(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint at);
    void NotifyRelease(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint at);

    QSize sizeHint() const override { return {50, 50}; }

  signals:
    void mouseEntered();
    void mouseLeft();
    void mouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint at);
    void mouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint at);
    void clicked();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void FillMissingImages();
    const QImage& Picture(GlintPicture which) const;
    void RepaintNow();

    QImage up_, down_, over_, disabled_;
    bool stretch_ = false;
    bool transparent_ = false;
    QColor key_ = Qt::white;
    bool hover_ = false;
    bool pressed_ = false;
};

} // namespace oxa::gui
