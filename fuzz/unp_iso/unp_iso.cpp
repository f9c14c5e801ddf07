// The ISO family (ISO 9660, then UDF) walked from memory by the shared reader harness (buffers and
// files alternating, a small item cap). The family reads every sector of an image while looking
// for volumes, so through the stingy input (one read per byte) an input costs some forty times
// its walk in memory: one input in forty-five takes that path instead of one in three (one in
// fifteen still spent two thirds of the run there), and only images up to 128 KiB (the ISO
// seeds and the small UDF volumes, whose anchor is in their last sector).
#include "../common/sanitizer_options.h"
#include "../common/unp_reader_fuzzer.h"
#include "iso/iso_reader.h"

namespace {
constexpr std::size_t kStingyEvery = 45;
constexpr std::size_t kStingyMaxBytes = 128u << 10;
} // namespace

OXA_FUZZ_SANITIZER_OPTIONS("")

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::size_t stingyEvery = size <= kStingyMaxBytes ? kStingyEvery : 0;
    return oxa::fuzz::RunReader(&oxa::unp::OpenIso, data, size, 0, stingyEvery);
}
