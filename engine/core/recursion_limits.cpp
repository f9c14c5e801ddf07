#include "recursion_limits.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace oxa::engine::recursion {

namespace {

template <class T> void Override(const char* name, T& value) {
    const char* text = std::getenv(name);
    if (text == nullptr) return;
    const std::string_view view(text);
    T parsed{};
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), parsed);
    if (error == std::errc{} && end == view.data() + view.size()) value = parsed;
}

} // namespace

Limits CurrentLimits() {
    Limits limits;
    Override("OXA_RECURSION_MAX_NESTING", limits.nesting);
    Override("OXA_RECURSION_MAX_ITEMS", limits.items);
    Override("OXA_RECURSION_MAX_BYTES", limits.bytes);
    Override("OXA_RECURSION_MAX_DECODED_BYTES", limits.decodedBytes);
    double seconds = -1;
    Override("OXA_RECURSION_MAX_SECONDS", seconds);
    if (seconds == 0) limits.time = std::chrono::milliseconds(0);
    if (seconds > 0 && seconds < 1e9) // at least a millisecond: 0 would mean no bound
        limits.time =
            std::chrono::milliseconds(std::max<std::int64_t>(1, std::llround(seconds * 1000)));
    return limits;
}

} // namespace oxa::engine::recursion
