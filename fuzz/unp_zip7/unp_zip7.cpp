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

// The library decodes a multi-coder folder on a thread per coder, and a plan of several items
// runs on a thread of the pipeline: a few threads start and end per input. Each thread that
// enters our code gets a fake stack of several times its own stack size for finding stack use
// after return, cleared and unmapped when the thread ends: a fifth of this harness's run. Use
// after return stays checked in the other harnesses.
// Headers may state an LZMA dictionary or a zstd window of gigabytes, which the library asks
// malloc for in one piece and touches only as output comes (a release walk of such an input
// stays under 10 MB). The sanitizer pays for the whole block (its shadow is written on free:
// one to two seconds an input), so here, as under a tight address-space limit, malloc refuses
// more than 256 MB at once and the library answers out of memory. A refused `new` of ours is
// still reported.
OXA_FUZZ_SANITIZER_OPTIONS(
    ":detect_stack_use_after_return=0:max_allocation_size_mb=256:allocator_may_return_null=1")

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return oxa::fuzz::RunReader(&oxa::unp::OpenSevenZip, data, size, 0, kStingyEvery);
}
