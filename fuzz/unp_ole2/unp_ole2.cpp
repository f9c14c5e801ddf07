// The OLE family's reader walked from memory by the shared reader harness (buffers and files
// alternating, every third input through the stingy input, a small item cap).
#include "../common/sanitizer_options.h"
#include "../common/unp_reader_fuzzer.h"
#include "ole2/ole_family.h"

OXA_UNP_READER_FUZZER(oxa::unp::OpenOle)
OXA_FUZZ_SANITIZER_OPTIONS("")
