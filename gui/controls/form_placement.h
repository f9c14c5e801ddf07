// Keeps a form where the user left it: restores its placement each time it is shown and
// stores it when it closes, in the current user's registry key
// "Software\<program>\<section>" (section: the form's class name unless set).
#pragma once

#include "controls/placement.h"
#include "controls/window_hook.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <memory>

namespace oxa::gui {

// Size limits imposed on a form; 0 leaves a limit unset.
struct MinMaxInfo {
    int maxSizeWidth = 0, maxSizeHeight = 0;
    int maxTrackWidth = 0, maxTrackHeight = 0;
    int minTrackWidth = 0, minTrackHeight = 0;
    bool operator==(const MinMaxInfo&) const = default;
};

class FormPlacement : public QObject {
    Q_OBJECT
  public:
    // `store` null: the program store of the registry under the default key.
    explicit FormPlacement(QWidget* form, std::unique_ptr<PlacementStore> store = nullptr);
    ~FormPlacement() override;

    bool active() const { return active_; }
    void setActive(bool on) { active_ = on; }
    unsigned options() const { return options_; }
    void setOptions(unsigned options) { options_ = options; }
    int version() const { return version_; }
    void setVersion(int version) { version_ = version; }
    // Where the values go; takes effect for the next store or restore.
    void setSection(const QString& section);
    QString section() const { return section_; }
    void setPreventResize(bool on);
    bool preventResize() const { return preventResize_; }
    void setMinMaxInfo(const MinMaxInfo& info);
    const MinMaxInfo& minMaxInfo() const { return minMax_; }

    void LoadPlacement();
    // Refused (false) until the first restore while active, so a form that never appeared does
    // not overwrite what is stored.
    bool StorePlacement(bool destroying = false);
    bool restored() const { return restored_; }
    bool saved() const { return saved_; }

    // The form's current screen, in the terms the stored values use.
    ScreenInfo Screen() const;
    WindowPlacement CurrentPlacement() const;

  signals:
    void placementSaved();
    void placementRestored();
    void placementError(const QString& message);

  private:
    PlacementStore* Store();
    void ApplySizeLimits();

    QPointer<QWidget> form_;
    std::unique_ptr<PlacementStore> store_;
    bool ownStore_ = false;
    WindowHook hook_;
    QString section_;
    bool active_ = true;
    unsigned options_ = placement_options::kState | placement_options::kPosition;
    int version_ = 0;
    bool preventResize_ = false;
    MinMaxInfo minMax_;
    bool restored_ = false;
    bool saved_ = false;
    bool hadMaximizeButton_ = true;
};

} // namespace oxa::gui
