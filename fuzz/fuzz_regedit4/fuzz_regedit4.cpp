// The REGEDIT4 parser of the program store. Beyond not crashing, whatever parses must write
// back to text that parses to the same document and writes back to the same text.
#include "../../platform/src/registry_text_format.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {
constexpr std::size_t kMaxInput = 1 << 20;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return -1;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto document = oxa::platform::ParseRegedit4(text);
    if (!document) return 0;
    const std::string written = oxa::platform::WriteRegedit4(*document);
    auto again = oxa::platform::ParseRegedit4(written);
    if (!again || !(*again == *document)) std::abort();
    if (oxa::platform::WriteRegedit4(*again) != written) std::abort();
    return 0;
}
