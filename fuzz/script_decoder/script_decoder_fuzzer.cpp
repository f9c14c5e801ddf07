// Fuzzes the encoded-script decoder: one input is the object's head. It is placed against a
// guard page, so a read one byte past it faults, and decoded into a block of the engine's
// size and into a small one, which must never be overrun.
#include "../common/guarded_copy.h"
#include "textscan.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace {

constexpr std::size_t kMaxInput = 2 * 65536; // ObjectWindow1 and 2
constexpr std::size_t kBlock = 65536;

using oxa::fuzz::GuardedCopy;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return -1;
    const GuardedCopy input({data, size});
    if (!input.ok()) return 0;
    static std::vector<std::uint8_t> block(kBlock);
    std::int32_t length = 0;
    oxa::engine::DecodeScriptEncoded(input.bytes(), block, length);
    if (length < 1 || static_cast<std::size_t>(length) > kBlock + 1) __builtin_trap();
    std::vector<std::uint8_t> small(16);
    oxa::engine::DecodeScriptEncoded(input.bytes(), small, length);
    if (length < 1 || length > 17) __builtin_trap();
    return 0;
}
