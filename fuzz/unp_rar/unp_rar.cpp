// The RAR family's reader walked from memory by the shared reader harness (buffers and files
// alternating, every third input through the stingy input, a small item cap so that bombs
// end quickly); libarchive decodes RAR 2.9-5.x.
#include "../common/sanitizer_options.h"
#include "../common/unp_reader_fuzzer.h"
#include "rar/rar_family.h"

OXA_UNP_READER_FUZZER(oxa::unp::OpenRar)

// libarchive 3.6.2 asks malloc for (size_t)-4 on some damaged RAR5 data and reports the
// refused allocation as an error; the sanitizer must answer null there, as the C library does.
OXA_FUZZ_SANITIZER_OPTIONS(":allocator_may_return_null=1")
