// CRC-32 (reflected polynomial 0xEDB88320) as ZIP, RAR, 7z, ARJ, gzip and PNG store it.
#pragma once

#include "oxa/bytes/byte_view.h"

#include <cstdint>
#include <span>

namespace oxa::bytes {

// Continues a running CRC: start from 0 and feed pieces in order; the answer after the last
// piece is the stored form (register preset to all ones and inverted at the end).
[[nodiscard]] std::uint32_t Crc32Update(std::uint32_t crc, std::span<const std::byte> bytes);
[[nodiscard]] inline std::uint32_t Crc32(ByteView bytes) {
    return Crc32Update(0, bytes.span());
}

} // namespace oxa::bytes
