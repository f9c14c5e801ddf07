// oxascr stand-in: the script base library. Its detection data is a fixed list of names
// (outside/README.md); this version detects nothing with them yet.
#include "standin_support.h"

#include <array>
#include <string_view>

namespace {

constexpr std::array<std::string_view, 2> kNames = {
    "Script/StandIn.ScrSample1",
    "Script/StandIn.ScrSample2",
};

} // namespace

#define OXA_EXPORT extern "C" __attribute__((visibility("default")))

OXA_EXPORT void SaveFunctions(const TEngineFunctions* table) {
    oxa::standin::gTable.store(table, std::memory_order_release);
}

OXA_EXPORT int32_t AVE_InitScript(void) {
    return static_cast<int32_t>(kNames.size());
}

// index 1..count; any other index gives an empty name.
OXA_EXPORT void AVE_VirusList(int32_t index, char* name128) {
    const bool known = index >= 1 && static_cast<std::size_t>(index) <= kNames.size();
    oxa::standin::CopyName(known ? kNames[static_cast<std::size_t>(index) - 1] : "", name128, 128);
}

// Detects nothing: the object and the flags b1, b2 (no encoded-script pass) are left clear.
OXA_EXPORT bool AVE_BASEScript(int32_t, TScanObject*, const uint8_t*, uint8_t* const*,
                               const int32_t*, int32_t, int32_t, char*, uint8_t* b1, uint8_t* b2) {
    if (b1) *b1 = 0;
    if (b2) *b2 = 0;
    return false;
}
