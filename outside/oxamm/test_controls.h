// Test controls of the memory library stand-in, read from OXA_TEST_* variables once when
// the library is loaded (README.md lists them). All are off unless set.
#pragma once

#include <cstdint>
#include <optional>

namespace oxa::mm {

struct TestControls {
    std::optional<uint64_t> failNth;  // OXA_TEST_MM_FAIL_NTH: 1-based request that fails
    std::optional<int32_t> failOwner; // OXA_TEST_MM_FAIL_OWNER: every request of it fails
    std::optional<uint64_t> itemCap;  // OXA_TEST_MM_ITEM_CAP: largest item buffer, bytes
    std::optional<uint64_t> itemLive; // OXA_TEST_MM_ITEM_LIVE: item buffers alive at once
    std::optional<uint64_t> ownerCap; // OXA_TEST_MM_OWNER_CAP: live bytes per owner
};

// Parses the variables now; a value that is not a plain decimal number leaves its control
// off (and says so on stderr, since a mistyped control would silently test nothing).
TestControls ReadTestControls();

// The controls as read when the library was loaded.
const TestControls& LoadedTestControls();

} // namespace oxa::mm
