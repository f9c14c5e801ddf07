// The RAR family's reader walked from memory by the shared reader harness (buffers and files
// alternating, a small item cap so that bombs end quickly); libarchive decodes RAR 2.9-5.x.
// libarchive takes its input through a read callback, and through the stingy input each call
// hands it one byte: one input in fifteen takes that path instead of one in three.
#include "../common/sanitizer_options.h"
#include "../common/unp_reader_fuzzer.h"
#include "rar/rar_family.h"

namespace {
constexpr std::size_t kStingyEvery = 15;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return oxa::fuzz::RunReader(&oxa::unp::OpenRar, data, size, 0, kStingyEvery);
}

// libarchive 3.6.2 asks malloc for (size_t)-4 on some damaged RAR5 data and reports the
// refused allocation as an error; the sanitizer must answer null there, as the C library does.
OXA_FUZZ_SANITIZER_OPTIONS(":allocator_may_return_null=1")
