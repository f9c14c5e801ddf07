// A text label with an optional offset shadow. It can be transparent, sizes itself to its
// text, focuses an associated control on its accelerator key, and reports the pointer entering
// and leaving it only while the program is the foreground application.
#pragma once

#include "controls/control_logic.h"

#include <QPointer>
#include <QWidget>
#include <functional>

namespace oxa::gui {

// True when the window that has the input focus belongs to this program.
bool IsForegroundApplication();

class ShadowLabel : public QWidget {
    Q_OBJECT
  public:
    explicit ShadowLabel(QWidget* parent = nullptr);
    explicit ShadowLabel(const QString& caption, QWidget* parent = nullptr);

    QString caption() const { return caption_; }
    void setCaption(const QString& caption);
    Qt::Alignment alignment() const { return alignment_; } // left, right or centre
    void setAlignment(Qt::Alignment alignment);
    bool autoSize() const { return autoSize_; }
    void setAutoSize(bool on);
    QWidget* focusControl() const { return focusControl_; }
    void setFocusControl(QWidget* control);
    TextLayout textLayout() const { return layout_; }
    void setTextLayout(TextLayout layout);
    QColor shadowColor() const { return shadowColor_; }
    void setShadowColor(QColor color);
    int shadowSize() const { return shadow_.size; }
    void setShadowSize(int size);
    ShadowPos shadowPos() const { return shadow_.pos; }
    void setShadowPos(ShadowPos pos);
    bool showAccelChar() const { return showAccel_; }
    void setShowAccelChar(bool on);
    bool showFocus() const { return showFocus_; }
    void setShowFocus(bool on);
    bool transparent() const { return transparent_; }
    void setTransparent(bool on);
    bool wordWrap() const { return wordWrap_; }
    void setWordWrap(bool on);

    // What decides "foreground"; the default asks the application.
    void setForegroundTest(std::function<bool()> test) { foreground_ = std::move(test); }
    bool mouseInControl() const { return tracker_.inside(); }

    // Virtual so that descendants can supply other text or colours.
    virtual QString LabelText() const { return caption_; }
    virtual QColor DefaultFontColor() const { return palette().color(QPalette::WindowText); }

    void AdjustSize();
    QSize sizeHint() const override { return {65, 17}; }

  signals:
    void mouseEntered();
    void mouseLeft();
    void clicked();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

  private:
    int TextFlags() const;
    QString MeasuredText() const;
    QRect DrawText(QPainter* painter, QRect rect, int flags, bool measureOnly) const;
    void Report(HoverTracker::Report report);
    void UpdateTracking();
    void UpdateAccelerator();
    bool Foreground() const { return foreground_ ? foreground_() : IsForegroundApplication(); }

    QString caption_;
    Qt::Alignment alignment_ = Qt::AlignLeft;
    bool autoSize_ = true;
    QPointer<QWidget> focusControl_;
    TextLayout layout_ = TextLayout::Top;
    QColor shadowColor_;
    ShadowSpec shadow_{ShadowPos::LeftTop, 1};
    bool showAccel_ = true;
    bool showFocus_ = false;
    bool transparent_ = false;
    bool wordWrap_ = false;
    bool focused_ = false;
    int shortcutId_ = 0;
    HoverTracker tracker_;
    std::function<bool()> foreground_;
};

} // namespace oxa::gui
