// The ZIP7 family's reader walked from memory by the shared reader harness (buffers and
// files alternating, a small item cap so that bombs end quickly).
#include "../common/sanitizer_options.h"
#include "../common/unp_reader_fuzzer.h"
#include "sevenzip/container.h"

OXA_UNP_READER_FUZZER(oxa::unp::OpenSevenZip)
OXA_FUZZ_SANITIZER_OPTIONS("")
