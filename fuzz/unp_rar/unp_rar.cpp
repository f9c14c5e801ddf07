// The RAR family's reader walked from memory by the shared reader harness (buffers and files
// alternating, every third input through the stingy input, a small item cap so that bombs
// end quickly); libarchive decodes RAR 2.9-5.x.
#include "../common/unp_reader_fuzzer.h"
#include "rar/rar_family.h"

OXA_UNP_READER_FUZZER(oxa::unp::OpenRar)
