// The mountinfo parser of the drive list. Beyond not crashing, every entry it accepts must
// format to a line that parses back to the same entry.
#include "../common/guarded_copy.h"
#include "oxa/platform/volumes.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {
constexpr std::size_t kMaxInput = 1 << 20;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return -1;
    const oxa::fuzz::GuardedCopy copy({data, size});
    if (!copy.ok()) return 0;
    const std::string_view text(reinterpret_cast<const char*>(copy.bytes().data()), size);
    const auto info = oxa::platform::ParseMountInfo(text);
    for (const auto& entry : info.entries) {
        (void)oxa::platform::ClassifyMount(entry, false);
        const auto again = oxa::platform::ParseMountInfo(oxa::platform::FormatMountInfoLine(entry));
        if (again.entries.size() != 1 || !(again.entries[0] == entry)) std::abort();
    }
    return 0;
}
