// The ACE family's reader walked from memory by the shared reader harness (buffers and files
// alternating, every third input through the stingy input, a small item cap so that bombs
// end quickly).
#include "../common/sanitizer_options.h"
#include "../common/unp_reader_fuzzer.h"
#include "ace/ace_reader.h"

OXA_UNP_READER_FUZZER(oxa::unp::OpenAce)
OXA_FUZZ_SANITIZER_OPTIONS("")
