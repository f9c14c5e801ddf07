// The start-up routine of the window program, in its order: the program folder, the
// settings, the theme flag, the edition, the last scan, the installation folder in the
// registry, the country code and the engine with the status values that depend on it. Every
// registry access and the engine binding may fail without a message: the program starts all
// the same, with the start values.
#pragma once

#include "core/engine_gate.h"
#include "core/settings.h"
#include "oxa/platform/registry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace oxa::gui {

struct WindowsVersion {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t productType = 0; // 1 workstation, 3 server
    bool wow64 = false;
    std::string servicePack; // "Service Pack 2", or empty
};
struct Edition {
    std::int32_t code = 0;
    std::string name;
};
// The edition table; code 0 and "-" for a version it does not list. This system runs on
// Linux, where the code is always 0: the table is kept for the statistics' numbering.
Edition WindowsEdition(const WindowsVersion& version);

struct StartUpState {
    Settings settings;
    bool themes = false;
    std::unique_ptr<ScanEngine> engine; // null when the binding failed
    std::optional<platform::Registry> registry;
};

// `programFolder` ends with '/'. Never fails.
StartUpState StartUp(std::string programFolder);

} // namespace oxa::gui
