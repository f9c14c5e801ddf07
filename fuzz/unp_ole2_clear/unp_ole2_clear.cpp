// Macro removal over a memory image placed against a guard page (a write or read one byte
// past the image faults). A removal that does not answer "cleared" must leave every byte as
// it was; one that does must leave nothing to remove for a second run.
#include "../common/guarded_copy.h"
#include "../common/sanitizer_options.h"
#include "ole2/macro_removal_write.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

OXA_FUZZ_SANITIZER_OPTIONS("")

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace ole2 = oxa::unp::ole2;
    if (size > (1u << 20)) return 0;
    const oxa::fuzz::GuardedCopy copy({data, size});
    if (!copy.ok()) return 0;
    // The copy's pages are writable: the removal writes into the image as it does into a
    // caller's.
    auto* image = const_cast<std::byte*>(reinterpret_cast<const std::byte*>(copy.bytes().data()));
    const std::span<std::byte> bytes(image, size);
    const ole2::ClearSettings settings;
    const auto first = ole2::ClearMacrosInMemory(bytes, 0, settings);
    if (first.answer != ole2::kCleared) {
        if (size > 0 && std::memcmp(image, data, size) != 0) __builtin_trap();
        return 0;
    }
    const std::vector<std::byte> once(bytes.begin(), bytes.end());
    const auto second = ole2::ClearMacrosInMemory(bytes, 0, settings);
    if (second.answer != ole2::kNothingToClear || std::memcmp(image, once.data(), size) != 0)
        __builtin_trap();
    return 0;
}
