// Decodes the input as ACE item data. Byte 0 chooses the method (bit 0), the dictionary bits
// (bits 1-4, plus 10) and whether a second, solid item follows (bit 5); bytes 1-3 give the
// unpacked size (at most 1 MiB). The rest is the packed data, placed against a guard page.
#include "../common/guarded_copy.h"
#include "ace/decoder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

namespace ace = oxa::unp::ace;

void DrainItem(ace::Decoder& decoder, const ace::ItemStart& start,
               std::span<const std::byte> packed) {
    ace::SpanInput input(packed);
    if (!decoder.StartItem(start, input)) return;
    std::vector<std::byte> out(4099);
    std::uint64_t total = 0;
    for (;;) {
        auto r = decoder.Read(out);
        if (!r || *r == 0) break;
        total += *r;
        if (total > start.unpackedSize) __builtin_trap(); // more than the item holds
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4 || size > (1u << 20)) return 0;
    const oxa::fuzz::GuardedCopy copy({data + 4, size - 4});
    if (!copy.ok()) return 0;
    const std::span<const std::byte> packed(reinterpret_cast<const std::byte*>(copy.bytes().data()),
                                            copy.bytes().size());
    ace::ItemStart start;
    start.method = data[0] & 1;
    start.dictionaryBits = static_cast<std::uint8_t>(10 + ((data[0] >> 1) & 15));
    start.unpackedSize = (data[1] | data[2] << 8 | data[3] << 16) & 0xFFFFF;
    start.solid = (data[0] & 0x20) != 0;
    // One decoder for every run: its 1 MiB dictionary is costly to set up, and what it holds
    // from an earlier run is data only, never a branch condition, so runs stay reproducible.
    static ace::Decoder decoder;
    DrainItem(decoder, start, packed);
    if (start.solid) DrainItem(decoder, start, packed.subspan(packed.size() / 2));
    return 0;
}
