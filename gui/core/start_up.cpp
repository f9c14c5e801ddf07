/*
 * Builds the state the window program begins with in one pass and returns it by value. The program
 * store is opened first, since the theme, install folder, country code and last scan go through
 * it, and the engine is loaded before the settings, which need to know whether it is there. A step
 * that fails leaves the start values and the next one still runs. The edition lookup is a separate
 * first-match search over a constant table.
 */
#include "core/start_up.h"

#include "oxa/platform/registry.h"

#include <array>

namespace oxa::gui {
namespace {

struct EditionRow {
    std::uint32_t major, minor;
    // The negative values are wildcards, so they can't clash with a real product type, which is
    // unsigned.
    int productType; // -1 any, -2 anything but 1
    int wow64;       // -1 any
    std::int32_t code;
    const char* name;
};

constexpr std::array<EditionRow, 10> kEditions{{
    {5, 0, 1, -1, 1, "Windows 2000 Professional"},
    {5, 0, -2, -1, 2, "Windows 2000 Server"},
    {5, 1, -1, 0, 4, "Windows XP"},
    {5, 1, -1, 1, 8, "Windows XP x64"},
    {6, 0, 1, 0, 16, "Windows Vista"},
    {6, 0, 1, 1, 32, "Windows Vista x64"},
    {5, 2, -1, 0, 64, "Windows Server 2003"},
    {5, 2, -1, 1, 128, "Windows Server 2003 x64"},
    {6, 0, 3, 0, 256, "Windows Server 2008"},
    {6, 0, 3, 1, 512, "Windows Server 2008 x64"},
}};

bool Matches(const EditionRow& row, const WindowsVersion& version) {
    if (row.major != version.major || row.minor != version.minor) return false;
    const int type = static_cast<int>(version.productType);
    // With -2, type 3 on version 5.0 passes over the Professional row and matches the Server row,
    // code 2; type 1 does the reverse.
    if (row.productType == -2 ? type == 1 : row.productType >= 0 && row.productType != type)
        return false;
    return row.wow64 < 0 || (row.wow64 == 1) == version.wow64;
}

} // namespace

Edition WindowsEdition(const WindowsVersion& version) {
    for (const EditionRow& row : kEditions) {
        if (Matches(row, version))
            return {row.code, "Microsoft " + std::string(row.name) + " " + version.servicePack};
    }
    return {0, "-"};
}

StartUpState StartUp(std::string programFolder) {
    StartUpState state;
    state.settings.programFolder = std::move(programFolder);
    if (auto registry = platform::Registry::OpenProgramStore())
        state.registry.emplace(std::move(*registry));
    // Points into state, so it is used only before the return; null stands for a store that did
    // not open.
    const platform::Registry* registry = state.registry ? &*state.registry : nullptr;
    if (registry) {
        const auto theme = ReadThemeActive(*registry);
        state.themes = theme && theme->starts_with('1');
    }
    // On Linux no row of the edition table applies.
    state.settings.status.osCode = 0;
    state.settings.status.osName = "-";
    if (registry) {
        (void)SaveInstallFolder(*registry, state.settings.programFolder); // may lack rights
        state.settings.countryCode = ReadCountryCode(*registry);
    }
    if (auto engine = LoadClientEngine(state.settings.programFolder))
        state.engine = std::move(*engine);
    // The options, scan and update settings and the last scan; the dates with an engine.
    LoadAtStartUp(state.settings, registry, state.engine != nullptr);
    if (state.engine) {
        const TEngineInfo info = state.engine->Info();
        state.settings.status.engineVersionText = client::FormatEngineVersion(info.Version);
        state.settings.status.recordCount = static_cast<std::uint32_t>(info.RecordCount);
    }
    return state;
}

} // namespace oxa::gui
