// oxascr stand-in: the script base library. Its detection data is a fixed list of marker
// texts (outside/README.md), looked for in the normalised text the engine hands over: the
// flat text only, so a marker matches wherever it stands, also across line ends.
#include "standin_support.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

struct Marker {
    std::string_view text; // as the normaliser writes it: upper case, no blanks
    std::string_view name;
};

constexpr std::array<Marker, 2> kMarkers = {{
    {"OXASCRSAMPLEONE", "Script/StandIn.ScrSample1"},
    {"OXASCRSAMPLETWO", "Script/StandIn.ScrSample2"},
}};

// The start marker of an encoded script part, which survives normalisation unchanged.
constexpr std::string_view kEncodedStart = "#@~^";

bool Contains(std::string_view flat, std::string_view text) {
    return flat.find(text) != std::string_view::npos;
}

} // namespace

#define OXA_EXPORT extern "C" __attribute__((visibility("default")))

OXA_EXPORT void SaveFunctions(const TEngineFunctions* table) {
    oxa::standin::gTable.store(table, std::memory_order_release);
}

OXA_EXPORT int32_t AVE_InitScript(void) {
    return static_cast<int32_t>(kMarkers.size());
}

// index 1..count; any other index gives an empty name.
OXA_EXPORT void AVE_VirusList(int32_t index, char* name128) {
    const bool known = index >= 1 && static_cast<std::size_t>(index) <= kMarkers.size();
    oxa::standin::CopyName(known ? kMarkers[static_cast<std::size_t>(index) - 1].name : "", name128,
                           128);
}

// A marker in the flat text: Detection 2, Curable 0, its name, b1 = 1, answer true. Otherwise
// b2 = 1 when the text holds an encoded-script start marker (the engine then decodes and asks
// again), and the object is left as it is.
OXA_EXPORT bool AVE_BASEScript(int32_t, TScanObject* object, const uint8_t* flatText,
                               uint8_t* const*, const int32_t*, int32_t, int32_t flatLength,
                               char* virusName, uint8_t* b1, uint8_t* b2) {
    try {
        if (b1) *b1 = 0;
        if (b2) *b2 = 0;
        if (object == nullptr || flatText == nullptr || flatLength <= 0) return false;
        const std::string_view flat(
            reinterpret_cast<const char*>(flatText),
            static_cast<std::size_t>(std::min<int32_t>(flatLength, OXA_TEXT_FLAT_SIZE)));
        for (const Marker& marker : kMarkers) {
            if (!Contains(flat, marker.text)) continue;
            object->Detection = 2;
            object->Curable = 0;
            oxa::standin::CopyName(marker.name, virusName ? virusName : object->VirusName,
                                   OXA_VIRUS_NAME_SIZE);
            if (b1) *b1 = 1;
            return true;
        }
        if (b2 && Contains(flat, kEncodedStart)) *b2 = 1;
        return false;
    } catch (...) {
        return false;
    }
}
