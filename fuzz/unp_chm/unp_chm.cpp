// The CHM family's reader walked from memory by the shared reader harness: libmspack's help
// file directory and LZX section reader (not fuzzed by libmspack itself) through our
// mspack_system layer.
#include "../common/sanitizer_options.h"
#include "../common/unp_reader_fuzzer.h"
#include "mspack/chm.h"

OXA_UNP_READER_FUZZER(oxa::unp::OpenChm)
OXA_FUZZ_SANITIZER_OPTIONS("")
