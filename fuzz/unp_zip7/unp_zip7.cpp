// The ZIP7 family's reader walked from memory by the shared reader harness (buffers and
// files alternating, a small item cap so that bombs end quickly). The library's handlers read
// their headers in many small reads, and probe for several formats on every input: through the
// stingy input each of those reads is taken a byte at a time, four to six times the cost of the
// same input in memory, so one input in fifteen takes that path instead of one in three.
#include "../common/sanitizer_options.h"
#include "../common/unp_reader_fuzzer.h"
#include "sevenzip/container.h"

namespace {
constexpr std::size_t kStingyEvery = 15;
} // namespace

OXA_FUZZ_SANITIZER_OPTIONS("")

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return oxa::fuzz::RunReader(&oxa::unp::OpenSevenZip, data, size, 0, kStingyEvery);
}
