#include "core/probes.h"

#include "core/limits.h"
#include "oxa/unpacker.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace oxa::unp {
namespace {

std::string_view Field(std::span<const std::byte> bytes, std::size_t offset, std::size_t width) {
    const char* start = reinterpret_cast<const char*>(bytes.data()) + offset;
    std::string_view field(start, width);
    return field.substr(0, field.find('\0'));
}

bool IsOctalField(std::string_view field) {
    const auto first = field.find_first_not_of(' ');
    if (first == std::string_view::npos) return false;
    field = field.substr(first, field.find_last_not_of(' ') - first + 1);
    return std::ranges::all_of(field, [](char c) { return c >= '0' && c <= '7'; });
}

// A POSIX or GNU header whose checksum holds. Archives made by today's tar often open with
// an extended header ('x', 'g') or a long-name record ('L', 'K'), whose letter type flag the
// syntax rule below refuses; without this their members would never be scanned.
bool IsChecksummedUstarHeader(std::span<const std::byte> bytes) {
    if (bytes.size() < OXA_TAR_HEADER_SIZE) return false;
    const auto magic = Field(bytes, 257, 6);
    if (magic != "ustar" && magic != "ustar ") return false;
    const auto stored = Field(bytes, 148, 8);
    if (!IsOctalField(stored)) return false;
    uint32_t expected = 0;
    for (char c : stored) {
        if (c >= '0' && c <= '7') expected = expected * 8 + static_cast<uint32_t>(c - '0');
    }
    uint32_t sum = 0;
    for (std::size_t i = 0; i < OXA_TAR_HEADER_SIZE; ++i) {
        sum += (i >= 148 && i < 156) ? uint32_t{' '} : std::to_integer<uint32_t>(bytes[i]);
    }
    return sum == expected;
}

} // namespace

bool LooksLikeTar(std::span<const std::byte> bytes) {
    if (IsChecksummedUstarHeader(bytes)) return true;
    if (bytes.size() < kTarSyntaxBytes) return false;
    if (Field(bytes, 0, 100).empty()) return false;
    constexpr std::array<std::size_t, 7> kWidths = {8, 8, 8, 12, 12, 8, 1};
    std::size_t offset = 100;
    for (std::size_t width : kWidths) {
        if (!IsOctalField(Field(bytes, offset, width))) return false;
        offset += width;
    }
    // The link name, less its last byte.
    return std::ranges::all_of(bytes.subspan(157, 99),
                               [](std::byte b) { return b == std::byte{0}; });
}

} // namespace oxa::unp
