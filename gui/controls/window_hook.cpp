#include "controls/window_hook.h"

#include <QEvent>
#include <algorithm>
#include <exception>

namespace oxa::gui {

ControlHook::ControlHook(QWidget* widget) : QObject(widget), widget_(widget) {
    widget->installEventFilter(this);
}

ControlHook* ControlHook::Of(QWidget* widget, bool create) {
    if (widget == nullptr) return nullptr;
    for (ControlHook* hook :
         widget->findChildren<ControlHook*>(QString(), Qt::FindDirectChildrenOnly))
        if (!hook->released_) return hook;
    return create ? new ControlHook(widget) : nullptr; // owned by the widget
}

void ControlHook::Add(WindowHook* hook) {
    if (std::find(hooks_.begin(), hooks_.end(), hook) == hooks_.end()) hooks_.push_back(hook);
}

void ControlHook::Remove(WindowHook* hook) {
    std::erase(hooks_, hook);
    if (hooks_.empty()) {
        // Released later, as the event being delivered may be this hook's own.
        widget_->removeEventFilter(this);
        released_ = true;
        deleteLater();
    }
}

bool ControlHook::CallHandlers(QEvent* event, bool after) {
    // A copy: a handler may attach or detach hooks.
    const std::vector<WindowHook*> hooks(hooks_.rbegin(), hooks_.rend());
    for (WindowHook* hook : hooks) {
        const auto& handler = after ? hook->after_ : hook->before_;
        if (!handler) continue;
        bool handled = false;
        try {
            handler(event, handled);
        } catch (const std::exception& e) {
            qWarning("window hook: %s", e.what());
        } catch (...) {
            qWarning("window hook: unknown error");
        }
        if (handled) return true;
    }
    return false;
}

bool ControlHook::eventFilter(QObject* watched, QEvent* event) {
    if (watched != widget_ || hooks_.empty() || delivering_) return false;
    if (event->type() != QEvent::Quit && CallHandlers(event, false)) return true;
    // The widget handles the event here, so the "after" handlers see its result.
    // Answering true keeps Qt from delivering it a second time; an event the widget ignored
    // still goes on to its parent.
    delivering_ = true;
    static_cast<QObject*>(widget_)->event(event);
    delivering_ = false;
    CallHandlers(event, true);
    return true;
}

WindowHook::WindowHook(QObject* owner) : QObject(owner) {}

WindowHook::~WindowHook() {
    Detach();
}

void WindowHook::Attach() {
    if (widget_ == nullptr) return;
    ControlHook::Of(widget_, true)->Add(this);
}

void WindowHook::Detach() {
    if (widget_ == nullptr) return;
    if (ControlHook* control = ControlHook::Of(widget_, false)) control->Remove(this);
}

void WindowHook::setActive(bool on) {
    if (on)
        Attach();
    else
        Detach();
    active_ = on;
}

void WindowHook::setWidget(QWidget* widget) {
    if (widget == widget_) return;
    const bool wasActive = active_;
    Detach();
    widget_ = widget;
    if (wasActive) Attach();
}

} // namespace oxa::gui
