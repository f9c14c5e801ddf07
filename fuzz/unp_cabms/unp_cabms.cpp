// The CABMS family's reader walked from memory by the shared reader harness: libmspack's
// cabinet decoders (stored, MSZIP, Quantum, LZX) through our mspack_system layer.
#include "../common/unp_reader_fuzzer.h"
#include "mspack/cabinet.h"

OXA_UNP_READER_FUZZER(oxa::unp::OpenCabMs)
