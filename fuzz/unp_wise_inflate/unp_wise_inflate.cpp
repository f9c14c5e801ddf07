// The Wise deflate decoder alone over raw input, placed against a guard page and handed out in
// pieces whose size byte 0 chooses (so that every refill edge is met). Checks what must hold
// for any input: no more bytes consumed than given, output only in whole windows and one last
// piece, and, whenever zlib also decodes the input to its end with a clean status here, the
// same bytes ending at the same input byte.
//
// The decoder, the output and zlib's state are kept across inputs: making them per input
// (fresh mappings, cleared pages) cost more than the decoding. A reused decoder decodes each
// stream as a fresh one does (the Wise inflate tests check that).
#include "../common/guarded_copy.h"
#include "wise/inflate.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>
#include <zlib.h>

namespace {

namespace wise = oxa::unp::wise;

class Collect final : public wise::InflateOutput {
  public:
    explicit Collect(std::vector<std::byte>& out) : out(out) { out.clear(); }
    bool Put(std::span<const std::byte> bytes) override {
        if (last_) __builtin_trap(); // nothing after a partial window
        if (bytes.size() != wise::kWindowSize) last_ = true;
        if (out.size() < (1u << 24)) out.insert(out.end(), bytes.begin(), bytes.end());
        return true;
    }
    std::vector<std::byte>& out;

  private:
    bool last_ = false;
};

// zlib's raw inflater, made once; reset for every stream.
z_stream* Zlib() {
    static z_stream z = [] {
        z_stream made{};
        if (inflateInit2(&made, -15) != Z_OK) __builtin_trap();
        return made;
    }();
    return &z;
}

bool ZlibAgrees(std::span<const std::byte> in, const std::vector<std::byte>& expected,
                std::uint64_t consumed) {
    z_stream& z = *Zlib();
    if (inflateReset(&z) != Z_OK) __builtin_trap();
    // Grown, never cleared: only the bytes zlib writes are compared.
    static std::vector<std::byte> out;
    if (out.size() < expected.size() + 1) out.resize(expected.size() + 1);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(expected.size() + 1);
    const int rc = inflate(&z, Z_FINISH);
    const std::size_t produced = expected.size() + 1 - z.avail_out;
    const std::uint64_t used = z.total_in;
    if (rc != Z_STREAM_END) return true; // zlib refuses: this decoder's own rules apply
    return produced == expected.size() && used == consumed &&
           std::equal(expected.begin(), expected.end(), out.begin());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const oxa::fuzz::GuardedCopy copy({data + 1, size - 1});
    if (!copy.ok()) return 0;
    const auto stream = std::as_bytes(copy.bytes());
    wise::SpanInflateInput input(stream, 1 + data[0] * 67u);
    static std::vector<std::byte> decoded;
    Collect output(decoded);
    static wise::Inflater inflater;
    const wise::InflateResult r = inflater.Run(input, output);
    if (r.consumed > stream.size()) __builtin_trap();
    if (r.status == 0 && output.out.size() < (1u << 24) &&
        !ZlibAgrees(stream, output.out, r.consumed))
        __builtin_trap();
    return 0;
}
