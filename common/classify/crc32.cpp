/*
 * Computes a one-shot CRC-32 by starting the byte library's running update from 0.
 */
#include "crc32.h"

#include "oxa/bytes/crc32.h"

namespace oxa::classify {

std::uint32_t Crc32(ByteView bytes) {
    return oxa::bytes::Crc32Update(0, bytes.span());
}

} // namespace oxa::classify
