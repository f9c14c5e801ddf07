// Decodes the input as ARJ item data. Byte 0 chooses the method (1 to 4 from its low two
// bits); bytes 1-3 give the unpacked size, held to 128 KiB. The rest is the packed data,
// placed against a guard page. The decoder must never hand out more than the item's size.
//
// Why the hold: a block whose code is one fixed symbol takes no bits, so a few bytes decode to
// any size; at 1 MiB such inputs made most of the run time and repeat one loop. 128 KiB still
// wraps the window four times and holds two blocks of the largest symbol count, and the
// reader's harness (unp_arj) decodes items up to 1 MiB.
#include "../common/guarded_copy.h"
#include "arj/decoder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

namespace arj = oxa::unp::arj;

struct Count final : arj::WindowSink {
    bool Take(std::span<const std::byte> bytes) override {
        total += bytes.size();
        return true;
    }
    std::uint64_t total = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4 || size > (1u << 20)) return 0;
    const oxa::fuzz::GuardedCopy copy({data + 4, size - 4});
    if (!copy.ok()) return 0;
    const std::span<const std::byte> packed(reinterpret_cast<const std::byte*>(copy.bytes().data()),
                                            copy.bytes().size());
    const auto method = static_cast<std::uint8_t>((data[0] & 3) + 1);
    constexpr std::uint32_t kMostUnpacked = 128 * 1024;
    const std::uint32_t unpacked =
        std::min<std::uint32_t>(data[1] | data[2] << 8 | data[3] << 16, kMostUnpacked);
    static arj::Decoder decoder; // its window is zeroed for every item
    arj::SpanInput input(packed);
    Count out;
    const auto decoded = decoder.Decode(method, unpacked, input, out);
    if (out.total > unpacked) __builtin_trap();
    if (decoded && out.total != unpacked) __builtin_trap();
    return 0;
}
