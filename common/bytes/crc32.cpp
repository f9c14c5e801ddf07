#include "oxa/bytes/crc32.h"

#include "oxa/bytes/endian.h"

#include <array>

namespace oxa::bytes {
namespace {

using Table = std::array<std::uint32_t, 256>;

// Slicing by eight: table k gives the CRC of a byte followed by k zero bytes, so that eight
// bytes are folded in with eight lookups and no dependency between them.
constexpr std::array<Table, 8> MakeTables() {
    std::array<Table, 8> tables{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t value = i;
        for (int bit = 0; bit < 8; ++bit)
            value = (value >> 1) ^ ((value & 1) ? 0xEDB88320u : 0);
        tables[0][i] = value;
    }
    for (std::size_t k = 1; k < tables.size(); ++k) {
        for (std::size_t i = 0; i < 256; ++i) {
            const std::uint32_t previous = tables[k - 1][i];
            tables[k][i] = (previous >> 8) ^ tables[0][previous & 0xFF];
        }
    }
    return tables;
}

constexpr auto kTables = MakeTables();

} // namespace

std::uint32_t Crc32Update(std::uint32_t crc, std::span<const std::byte> bytes) {
    const auto& t = kTables;
    crc = ~crc;
    const std::byte* p = bytes.data();
    std::size_t left = bytes.size();
    for (; left >= 8; p += 8, left -= 8) {
        const std::uint32_t low = LoadLe<std::uint32_t>(p) ^ crc;
        const std::uint32_t high = LoadLe<std::uint32_t>(p + 4);
        crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^
              t[4][low >> 24] ^ t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^
              t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
    }
    for (; left > 0; ++p, --left)
        crc = t[0][(crc ^ std::to_integer<std::uint8_t>(*p)) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

} // namespace oxa::bytes
