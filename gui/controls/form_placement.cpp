/*
 * Ties the stored placement of a form to its life on screen. A hook on the form's events calls
 * LoadPlacement ahead of a Show event and StorePlacement after an accepted Close. Both gather the
 * form's state through CurrentPlacement and Screen, leave reading, writing and checking to
 * ReadPlacement and WritePlacement, and report failures by signal. The store is opened on first
 * use unless the caller supplied one. While the object is active, a restore attempt must come
 * before a store is accepted. Size limits are a separate concern, applied to the form at once by
 * ApplySizeLimits.
 */
#include "controls/form_placement.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QScreen>

namespace oxa::gui {

namespace plat = oxa::platform;

namespace {

// Keeps the part after the last "::", so "app::MainForm" gives "MainForm" and a name without a
// namespace stays whole. While the form's own constructor runs, metaObject() still answers for the
// class under construction, not for one derived from it.
QString ClassSection(const QWidget* form) {
    // The class name without its namespace, as the form's type is known to the user.
    const QString name = QString::fromLatin1(form->metaObject()->className());
    return name.section(QStringLiteral("::"), -1);
}

// Only the last extension is dropped: "tool.v2.exe" gives "tool.v2".
std::string ProgramName() {
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName().toStdString();
}

} // namespace

// The form is also the QObject parent and so deletes this object. form_ is a guarded pointer that
// turns null once the form is gone, which is why the methods test it.
FormPlacement::FormPlacement(QWidget* form, std::unique_ptr<PlacementStore> store)
    : QObject(form), form_(form), store_(std::move(store)), hook_(this),
      section_(ClassSection(form)) {
    // Remembers whether Store() is to build the store, because only such a store may be thrown
    // away when the section changes.
    ownStore_ = store_ == nullptr;
    // Noted before ApplySizeLimits can remove the button, so that lifting the resize lock brings
    // back only a button that was there.
    hadMaximizeButton_ = form->windowFlags().testFlag(Qt::WindowMaximizeButtonHint);
    hook_.setBeforeMessage([this](QEvent* event, bool&) {
        // Restored before the form shows, so it appears in its place at once.
        if (active_ && event->type() == QEvent::Show) LoadPlacement();
    });
    // Looked at after the form has handled the event: a form that ignores the close stays open,
    // and nothing is stored.
    hook_.setAfterMessage([this](QEvent* event, bool&) {
        if (active_ && event->type() == QEvent::Close && event->isAccepted()) StorePlacement();
    });
    // Attached last, when both callbacks are in place.
    hook_.setWidget(form);
}

FormPlacement::~FormPlacement() = default;

void FormPlacement::setSection(const QString& section) {
    section_ = section;
    // The store built here has the old section in its key path; dropping it makes Store() build
    // another with the new path. A store from the caller is kept, as its location is the caller's
    // choice.
    if (ownStore_) store_.reset();
}

// Opens the registry store on first need and keeps it. After a failure store_ stays null, so the
// next call tries again and may emit the error again.
PlacementStore* FormPlacement::Store() {
    if (store_ == nullptr) {
        auto registry = plat::Registry::OpenProgramStore();
        if (!registry) {
            emit placementError(QString::fromStdString(registry.error().message));
            return nullptr;
        }
        store_ = std::make_unique<RegistryPlacementStore>(
            std::move(*registry), plat::RegistryHive::CurrentUser,
            PlacementKeyPath(ProgramName(), section_.toStdString()));
    }
    return store_.get();
}

// Without a form or screen the defaults come back; their empty available area makes ClampToScreen
// leave a rectangle as it is.
ScreenInfo FormPlacement::Screen() const {
    ScreenInfo info;
    const QScreen* screen = form_ != nullptr ? form_->screen() : nullptr;
    if (screen == nullptr) return info;
    info.width = screen->size().width();
    info.height = screen->size().height();
    info.pixelsPerInch = qRound(screen->logicalDotsPerInch());
    const QRect a = screen->availableGeometry();
    // Right and bottom lie one past the last pixel, unlike QRect::right(): left 0 and width 1920
    // give 1920, not 1919. PlacementRect computes its width as right minus left and relies on
    // this.
    info.available = {a.left(), a.top(), a.left() + a.width(), a.top() + a.height()};
    return info;
}

WindowPlacement FormPlacement::CurrentPlacement() const {
    WindowPlacement p;
    if (form_ == nullptr) return p;
    const bool normal = !form_->isMaximized() && !form_->isMinimized();
    // A maximised or minimised form reports the rectangle it would return to, provided Qt knows
    // one; otherwise its present geometry has to serve.
    const QRect r =
        normal || !form_->normalGeometry().isValid() ? form_->geometry() : form_->normalGeometry();
    p.normal = {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    // Minimised is tested first, so a form with both states set counts as minimised.
    p.show = form_->isMinimized()   ? WindowShow::Minimised
             : form_->isMaximized() ? WindowShow::Maximised
                                    : WindowShow::Normal;
    return p;
}

void FormPlacement::LoadPlacement() {
    saved_ = false;
    PlacementStore* store = Store();
    if (form_ == nullptr || store == nullptr) {
        // Set even when nothing could be read: the attempt is what StorePlacement waits for, not
        // its success.
        restored_ = true;
        return;
    }
    PlacementRead read;
    read.version = version_;
    read.options = options_;
    read.current = CurrentPlacement();
    read.screen = Screen();
    // Equal minimum and maximum sizes mean a fixed size, as setFixedSize leaves them; such a form
    // takes only the position.
    read.sizeable = form_->minimumSize() != form_->maximumSize();
    auto restored = ReadPlacement(*store, read);
    restored_ = true;
    if (!restored) {
        emit placementError(QString::fromStdString(restored.error().message));
        return;
    }
    if (!restored->versionAccepted) return;
    // The geometry goes in before the window state, so that a form restored as maximised has this
    // rectangle to return to.
    if (restored->normal) {
        const auto& n = *restored->normal;
        form_->setGeometry(n.left, n.top, n.width(), n.height());
    }
    if (restored->show) {
        // Clears just these two bits, which leaves other states such as full screen untouched.
        Qt::WindowStates state =
            form_->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
        if (*restored->show == WindowShow::Maximised) state |= Qt::WindowMaximized;
        if (*restored->show == WindowShow::Minimised) state |= Qt::WindowMinimized;
        form_->setWindowState(state);
    }
    if (!restored->activeControl.empty()) {
        // Searched by object name through the whole child tree. A control that no longer exists or
        // takes no focus is passed over.
        auto* control = form_->findChild<QWidget*>(QString::fromStdString(restored->activeControl));
        if (control != nullptr && control->focusPolicy() != Qt::NoFocus) control->setFocus();
    }
    emit placementRestored();
}

bool FormPlacement::StorePlacement(bool destroying) {
    // An inactive object restores nothing by itself, so a direct call is let through without a
    // restore.
    if (active_ && !restored_) return false;
    PlacementStore* store = Store();
    if (form_ == nullptr || store == nullptr) return false;
    PlacementWrite write;
    write.version = version_;
    write.options = options_;
    write.placement = CurrentPlacement();
    write.screen = Screen();
    write.destroying = destroying;
    if (QWidget* focus = form_->focusWidget())
        write.activeControl = focus->objectName().toStdString();
    if (auto written = WritePlacement(*store, write); !written) {
        emit placementError(QString::fromStdString(written.error().message));
        return false;
    }
    saved_ = true;
    emit placementSaved();
    return true;
}

void FormPlacement::setPreventResize(bool on) {
    if (on == preventResize_) return;
    preventResize_ = on;
    ApplySizeLimits();
}

void FormPlacement::setMinMaxInfo(const MinMaxInfo& info) {
    if (info == minMax_) return;
    minMax_ = info;
    ApplySizeLimits();
}

// The resize lock takes precedence over minMax_, which is kept meanwhile and applied again when
// the lock is lifted.
void FormPlacement::ApplySizeLimits() {
    if (form_ == nullptr) return;
    // Read before the flags change, since afterwards a form that was showing can't be told from
    // one that never was.
    const bool wasVisible = form_->isVisible();
    if (preventResize_) {
        form_->setFixedSize(form_->size());
        form_->setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    } else {
        // Zero or less means no limit: a minimum width of 200 with a maximum of 0 allows 200 up to
        // QWIDGETSIZE_MAX.
        auto limit = [](int value, int unset) { return value > 0 ? value : unset; };
        form_->setMinimumSize(limit(minMax_.minTrackWidth, 0), limit(minMax_.minTrackHeight, 0));
        form_->setMaximumSize(limit(minMax_.maxTrackWidth, QWIDGETSIZE_MAX),
                              limit(minMax_.maxTrackHeight, QWIDGETSIZE_MAX));
        form_->setWindowFlag(Qt::WindowMaximizeButtonHint, hadMaximizeButton_);
    }
    // Changing the window's flags hides it.
    if (wasVisible && !form_->isVisible()) form_->show();
}

} // namespace oxa::gui
