// oxawin stand-in: the Win32 base library. Its detection data is a fixed list of names
// (outside/README.md); this version detects nothing with them yet.
#include "standin_support.h"

#include <array>
#include <string_view>

namespace {

constexpr std::array<std::string_view, 3> kNames = {
    "Win32/StandIn.WinSample1",
    "Win32/StandIn.WinSample2",
    "Win32/StandIn.WinSample3",
};

} // namespace

#define OXA_EXPORT extern "C" __attribute__((visibility("default")))

OXA_EXPORT void SaveFunctions(const TEngineFunctions* table) {
    oxa::standin::gTable.store(table, std::memory_order_release);
}

OXA_EXPORT int32_t AVE_InitWin(void) {
    return static_cast<int32_t>(kNames.size());
}

// index 1..count; any other index gives an empty name.
OXA_EXPORT void AVE_VirusList(int32_t index, char* name128) {
    const bool known = index >= 1 && static_cast<std::size_t>(index) <= kNames.size();
    oxa::standin::CopyName(known ? kNames[static_cast<std::size_t>(index) - 1] : "", name128, 128);
}

// Detects nothing: the object keeps its result.
OXA_EXPORT bool AVE_BASEWin(int32_t, TScanObject*, TScanWork*, char*) {
    return false;
}
