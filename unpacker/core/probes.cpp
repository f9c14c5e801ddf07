#include "core/probes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "core/limits.h"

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

uint32_t Le32(std::span<const std::byte> bytes, std::size_t offset) {
    uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value |= std::to_integer<uint32_t>(bytes[offset + i]) << (8 * i);
    }
    return value;
}

// A POSIX or GNU header whose checksum holds. Archives made by today's tar often open with
// an extended header ('x', 'g') or a long-name record ('L', 'K'), whose letter type flag the
// syntax rule below refuses; without this their members would never be scanned.
bool IsChecksummedUstarHeader(std::span<const std::byte> bytes) {
    if (bytes.size() < 512) return false;
    const auto magic = Field(bytes, 257, 6);
    if (magic != "ustar" && magic != "ustar ") return false;
    const auto stored = Field(bytes, 148, 8);
    if (!IsOctalField(stored)) return false;
    uint32_t expected = 0;
    for (char c : stored) {
        if (c >= '0' && c <= '7') expected = expected * 8 + static_cast<uint32_t>(c - '0');
    }
    uint32_t sum = 0;
    for (std::size_t i = 0; i < 512; ++i) {
        sum += (i >= 148 && i < 156) ? uint32_t{' '} : std::to_integer<uint32_t>(bytes[i]);
    }
    return sum == expected;
}

} // namespace

bool LooksLikeTar(std::span<const std::byte> bytes) {
    if (IsChecksummedUstarHeader(bytes)) return true;
    if (bytes.size() < kTarHeaderBytes) return false;
    if (Field(bytes, 0, 100).empty()) return false;
    constexpr std::array<std::size_t, 7> kWidths = {8, 8, 8, 12, 12, 8, 1};
    std::size_t offset = 100;
    for (std::size_t width : kWidths) {
        if (!IsOctalField(Field(bytes, offset, width))) return false;
        offset += width;
    }
    // The link name, less its last byte.
    return std::ranges::all_of(bytes.subspan(157, 99), [](std::byte b) { return b == std::byte{0}; });
}

std::optional<uint32_t> WiseStubLength(std::span<const std::byte> bytes, uint32_t fileSize,
                                       uint32_t stubLength) {
    if (bytes.size() < kWiseMinimumBytes) return std::nullopt;
    constexpr std::array<uint32_t, 5> kStubs = {0x3000, 0x3800, 0x3A00, 0x4C80, 0x4A60};
    if (std::ranges::find(kStubs, stubLength) == kStubs.end()) return std::nullopt;
    const uint32_t first = std::to_integer<uint32_t>(bytes[0]);
    const std::size_t skip = first == 0 ? 0 : first + 4;
    if (skip > bytes.size() || bytes.size() - skip < kWiseHeaderBytes) return std::nullopt;
    const auto header = bytes.subspan(skip, kWiseHeaderBytes);
    if (header[1] == std::byte{0}) return std::nullopt;
    if (Le32(header, 29) >= fileSize) return std::nullopt;
    const uint32_t at77 = Le32(header, 77);
    if (at77 != fileSize && at77 != 0) return std::nullopt;
    if (Le32(header, 81) <= fileSize &&
        (header[88] != std::byte{0} || header[89] != std::byte{0} || header[90] != std::byte{8})) {
        return std::nullopt;
    }
    return stubLength + static_cast<uint32_t>(skip);
}

} // namespace oxa::unp
