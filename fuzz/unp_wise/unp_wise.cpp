// The WISE family's reader walked from memory by the shared reader harness. The family is
// opened at the installer header's offset: the one the stub probe finds in the input (as the
// engine's isWise would report it), else one taken from the first two bytes. The installer
// search decodes up to 511 trial streams, and through the stingy input each of them pulls its
// bytes one read at a time (three times the cost of the others): one input in forty-five takes
// that path instead of one in three.
#include "../common/sanitizer_options.h"
#include "../common/unp_reader_fuzzer.h"
#include "wise/wise_probe.h"
#include "wise/wise_reader.h"

namespace {
constexpr std::size_t kStingyEvery = 45;
} // namespace

OXA_FUZZ_SANITIZER_OPTIONS("")

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
    const std::uint32_t fallback = 1 + (data[0] | data[1] << 8) % static_cast<std::uint32_t>(size);
    const std::uint32_t offset = oxa::unp::FindWiseHeader(bytes).value_or(fallback);
    return oxa::fuzz::RunReader(&oxa::unp::OpenWise, data, size, static_cast<std::int32_t>(offset),
                                kStingyEvery);
}
