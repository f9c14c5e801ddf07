// Where a window was left: the values stored when it closes and read when it is shown again,
// without any window toolkit. Values are text, kept in one section of a store (the registry
// key "Software\<program>\<form class>" of the current user in practice):
//
//   FormVersion     the form's placement version; older stored values are ignored
//   Flags, ShowCmd  placement flags and show command (1 normal, 2 minimised, 3 maximised)
//   PixelsPerInch   the screen's logical density when stored; positions from another
//                   density are not used
//   MinMaxPos(WxH), MinMaxPos   "x,y,x,y": minimised and maximised positions
//   NormPos(WxH), NormPos       "l,t,r,b": the normal rectangle
//   Visible         "1" when stored while the form was destroyed, "0" at close
//
// The suffixed values belong to one screen resolution; the plain ones are the fallback after
// the resolution changed.
#pragma once

#include "oxa/platform/error.h"
#include "oxa/platform/registry.h"

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace oxa::gui {

struct PlacementRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const PlacementRect&) const = default;
};

enum class WindowShow { Normal = 1, Minimised = 2, Maximised = 3 };

struct WindowPlacement {
    int flags = 0;
    WindowShow show = WindowShow::Normal;
    std::array<int, 4> minMaxPos{-1, -1, -1, -1};
    PlacementRect normal;
    bool operator==(const WindowPlacement&) const = default;
};

struct ScreenInfo {
    int width = 0, height = 0; // pixels, for the value-name suffix
    int pixelsPerInch = 96;    // logical density
    PlacementRect available;   // where a window may go (without panels)
};

namespace placement_options {
inline constexpr unsigned kState = 1;
inline constexpr unsigned kPosition = 2;
inline constexpr unsigned kActiveControl = 4;
} // namespace placement_options

// One section of named text values.
class PlacementStore {
  public:
    virtual ~PlacementStore() = default;
    virtual platform::Result<std::optional<std::string>> Read(const std::string& name) = 0;
    virtual platform::Status Write(const std::string& name, const std::string& value) = 0;
};

// REG_SZ values under one key of a registry (created on the first write).
class RegistryPlacementStore : public PlacementStore {
  public:
    RegistryPlacementStore(platform::Registry registry, platform::RegistryHive hive,
                           std::u16string keyPath);
    platform::Result<std::optional<std::string>> Read(const std::string& name) override;
    platform::Status Write(const std::string& name, const std::string& value) override;

  private:
    platform::Registry registry_;
    platform::RegistryHive hive_;
    std::u16string keyPath_;
};

// Kept in memory, for tests and for forms that store nothing.
class MemoryPlacementStore : public PlacementStore {
  public:
    std::map<std::string, std::string> values;
    platform::Result<std::optional<std::string>> Read(const std::string& name) override;
    platform::Status Write(const std::string& name, const std::string& value) override;
};

// "Software\" + program + "\" + section, the key a form's values live under.
std::u16string PlacementKeyPath(std::string_view program, std::string_view section);
std::string ScreenSuffix(const ScreenInfo& screen); // "(1024x768)"

struct PlacementWrite {
    int version = 0;
    unsigned options = placement_options::kState | placement_options::kPosition;
    WindowPlacement placement;
    ScreenInfo screen;
    bool destroying = false;
    std::string activeControl; // written with kActiveControl when not empty
};
platform::Status WritePlacement(PlacementStore& store, const PlacementWrite& what);

struct PlacementRead {
    int version = 0;
    unsigned options = placement_options::kState | placement_options::kPosition;
    WindowPlacement current; // the form as it is: defaults for missing values
    ScreenInfo screen;
    bool sizeable = true; // a fixed-size form keeps its size and takes the position only
};

struct RestoredPlacement {
    bool versionAccepted = false;
    std::optional<PlacementRect> normal; // apply when set (already kept on the screen)
    std::optional<std::array<int, 4>> minMaxPos;
    std::optional<int> flags;
    std::optional<WindowShow> show;
    std::string activeControl;
};
// Storage errors other than a missing key answer as errors; missing values fall back.
platform::Result<RestoredPlacement> ReadPlacement(PlacementStore& store, const PlacementRead& what);

// Moves (and if need be shrinks) `rect` so that it lies within `screen`.
PlacementRect ClampToScreen(PlacementRect rect, const PlacementRect& screen);

} // namespace oxa::gui
