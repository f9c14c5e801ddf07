#include "test_controls.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace oxa::mm {
namespace {

template <class T> std::optional<T> ReadNumber(const char* name) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return std::nullopt;
    std::string_view view(text);
    T value{};
    auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
    if (error != std::errc{} || end != view.data() + view.size()) {
        std::fprintf(stderr, "oxamm: ignoring %s=%s (not a decimal number)\n", name, text);
        return std::nullopt;
    }
    return value;
}

// Read while the library is being loaded, before any export can be called.
const TestControls kLoaded = ReadTestControls();

} // namespace

TestControls ReadTestControls() {
    TestControls controls;
    controls.failNth = ReadNumber<uint64_t>("OXA_TEST_MM_FAIL_NTH");
    controls.failOwner = ReadNumber<int32_t>("OXA_TEST_MM_FAIL_OWNER");
    controls.itemCap = ReadNumber<uint64_t>("OXA_TEST_MM_ITEM_CAP");
    controls.itemLive = ReadNumber<uint64_t>("OXA_TEST_MM_ITEM_LIVE");
    controls.ownerCap = ReadNumber<uint64_t>("OXA_TEST_MM_OWNER_CAP");
    return controls;
}

const TestControls& LoadedTestControls() {
    return kLoaded;
}

} // namespace oxa::mm
