// Decodes the input as a compressed VBA source container, placed against a guard page, under
// a 64 KiB output cap: the output never passes the cap and decoding always ends.
#include "../common/guarded_copy.h"
#include "ole2/ovba_decompress.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    const oxa::fuzz::GuardedCopy copy({data, size});
    if (!copy.ok()) return 0;
    constexpr std::size_t kCap = 64u << 10;
    const auto result = oxa::unp::ole2::DecompressOvba(
        {reinterpret_cast<const std::byte*>(copy.bytes().data()), copy.bytes().size()}, kCap);
    if (result && result->text.size() > kCap) __builtin_trap();
    return 0;
}
