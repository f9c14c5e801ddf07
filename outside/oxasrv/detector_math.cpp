#include "detector_math.h"

#include "oxa/scan_records.h"

#include <algorithm>

namespace oxa::oxasrv {
namespace {

constexpr int64_t kWindow = OXA_WINDOW_SIZE;
constexpr int32_t kMaxPattern = 64;

uint32_t Element(const uint8_t* at, KeyWidth width) {
    return width == KeyWidth::kByte ? at[0] : uint32_t{at[0]} | uint32_t{at[1]} << 8;
}

uint32_t Mask(KeyWidth width) {
    return width == KeyWidth::kByte ? 0xFFu : 0xFFFFu;
}

bool Usable(const DetectorInput& in, KeyWidth width) {
    return in.window != nullptr && in.pattern != nullptr && in.length > 0 &&
           in.length <= kMaxPattern && in.length % static_cast<int32_t>(width) == 0;
}

// The window offset of position - 1, clipped to the window's start.
int64_t StartOf(const DetectorInput& in) {
    return std::max<int64_t>(0, int64_t{in.position} - 1);
}

bool MatchesWithKey(const uint8_t* at, const DetectorInput& in, KeyWidth width, bool add,
                    uint32_t& key) {
    const uint32_t mask = Mask(width);
    const auto step = static_cast<int32_t>(width);
    const uint32_t first = Element(at, width);
    const uint32_t plain = Element(in.pattern, width);
    key = (add ? first - plain : first ^ plain) & mask;
    for (int32_t i = step; i < in.length; i += step) {
        const uint32_t expected =
            (add ? Element(in.pattern + i, width) + key : Element(in.pattern + i, width) ^ key) &
            mask;
        if (Element(at + i, width) != expected) return false;
    }
    return true;
}

} // namespace

int32_t FindKeyed(const DetectorInput& in, KeyWidth width, KeyKinds kinds, bool nonZeroKey) {
    if (!Usable(in, width) || in.range <= 0) return -1;
    const int64_t start = StartOf(in);
    const int64_t end = std::min<int64_t>(kWindow, start + in.range);
    for (int64_t at = start; at + in.length <= end; ++at) {
        uint32_t key = 0;
        const uint8_t* bytes = in.window + at;
        const bool xorHit = kinds != KeyKinds::kAdd && MatchesWithKey(bytes, in, width, false, key) &&
                            (!nonZeroKey || key != 0);
        const bool addHit = !xorHit && kinds != KeyKinds::kXor &&
                            MatchesWithKey(bytes, in, width, true, key) && (!nonZeroKey || key != 0);
        if (xorHit || addHit) return static_cast<int32_t>(at - start);
    }
    return -1;
}

bool RunningKeyMatches(const DetectorInput& in, KeyWidth width) {
    if (!Usable(in, width)) return false;
    const int64_t start = StartOf(in);
    if (start + in.length > kWindow) return false;
    const uint8_t* at = in.window + start;
    const uint32_t mask = Mask(width);
    const auto step = static_cast<int32_t>(width);
    uint32_t key = (Element(at, width) ^ Element(in.pattern, width)) & mask;
    for (int32_t i = step; i < in.length; i += step) {
        key = (key + static_cast<uint32_t>(in.range)) & mask;
        if (Element(at + i, width) != ((Element(in.pattern + i, width) ^ key) & mask)) return false;
    }
    return true;
}

} // namespace oxa::oxasrv
