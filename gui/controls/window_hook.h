// Observers of another widget's events, before and after the widget handles them.
//
// Every observed widget gets one ControlHook, an event filter owned by the widget itself (so
// there is no process-wide list): it calls the "before" handlers of its WindowHooks from the
// last attached to the first, stopping at the first that reports the event handled; unless one
// did, it hands the event to the widget and then calls the "after" handlers in the same order.
// The filter goes away when its last WindowHook leaves. Widgets that get a new native window
// keep their filter, so the hooks keep receiving events.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

namespace oxa::gui {

class WindowHook;

class ControlHook : public QObject {
    Q_OBJECT
  public:
    // The control hook of `widget`, made when `create` and there is none yet.
    static ControlHook* Of(QWidget* widget, bool create);
    const std::vector<WindowHook*>& hooks() const { return hooks_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    explicit ControlHook(QWidget* widget);
    friend class WindowHook;
    void Add(WindowHook* hook);
    void Remove(WindowHook* hook);
    bool CallHandlers(QEvent* event, bool after);

    QWidget* widget_;
    std::vector<WindowHook*> hooks_;
    bool delivering_ = false;
    bool released_ = false; // its last hook left; deleted soon
};

class WindowHook : public QObject {
    Q_OBJECT
  public:
    // Called with the event and a flag the handler sets to report it handled.
    using Handler = std::function<void(QEvent* event, bool& handled)>;

    explicit WindowHook(QObject* owner = nullptr);
    ~WindowHook() override;

    bool active() const { return active_; }
    void setActive(bool on);
    QWidget* widget() const { return widget_; }
    void setWidget(QWidget* widget);
    void setBeforeMessage(Handler handler) { before_ = std::move(handler); }
    void setAfterMessage(Handler handler) { after_ = std::move(handler); }

  private:
    friend class ControlHook;
    void Attach();
    void Detach();

    QPointer<QWidget> widget_;
    bool active_ = true;
    Handler before_;
    Handler after_;
};

} // namespace oxa::gui
