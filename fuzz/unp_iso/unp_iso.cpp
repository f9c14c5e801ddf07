// The ISO family (ISO 9660, then UDF) walked from memory by the shared reader harness (buffers and
// files alternating, every third input through the stingy input, a small item cap).
#include "../common/unp_reader_fuzzer.h"
#include "iso/iso_reader.h"

OXA_UNP_READER_FUZZER(oxa::unp::OpenIso)
