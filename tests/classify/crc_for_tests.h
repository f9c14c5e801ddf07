// A bitwise CRC-32, independent of the library's table-driven one, for building headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace oxa::classify::test {

inline std::uint32_t BitwiseCrc32(std::span<const std::byte> bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const std::byte b : bytes) {
        crc ^= static_cast<std::uint8_t>(b);
        for (int i = 0; i < 8; ++i)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

} // namespace oxa::classify::test
