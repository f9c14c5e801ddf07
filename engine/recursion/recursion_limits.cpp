#include "recursion_limits.h"

#include <charconv>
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
    return limits;
}

} // namespace oxa::engine::recursion
