// Small text routines the engine's scanners share. Paths and files go through the platform
// layer (oxa/platform/path.h, file.h); nothing here repeats one of its routines.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace oxa::engine {

// The 32-bit value as a signed decimal number.
std::string DecimalText(std::int32_t value);

// Eight upper-case hexadecimal digits, then leading '0's removed while the text is longer
// than `minDigits`: (0x1A2B, 4) -> "1A2B", (0xAB, 4) -> "00AB", (0x12345, 4) -> "12345".
std::string HexText(std::uint32_t value, std::int32_t minDigits);

// Copies a zero-terminated name of at most source.size() bytes into the client's buffer:
// at most destination.size() - 1 characters and a zero.
void CopyDetectionName(std::span<const char> source, std::span<char> destination);

// The wide scan path as the file system's bytes (escaped bytes turn back into themselves).
std::string PathBytes(std::u16string_view path);

} // namespace oxa::engine
