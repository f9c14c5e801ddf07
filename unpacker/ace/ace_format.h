// On-disk layout of ACE 1.x archives. Every block starts with a header; numbers are
// little-endian; offsets count from the start of the block.
//
//   0  u16  header check: low 16 bits of the CRC (raw form) of the bytes after `size`
//   2  u16  header size: bytes after this field
//   4  u8   block type (0 main, 1 file; others are passed over)
//   5  u16  flags
//   7  u32  additional size: bytes that follow the header (flag kAddSize; for files the
//           packed size)
//
// Main block: 7 "**ACE**", 14 version needed, 15 version made by, 16 host, 17 volume,
// 18 creation time, 22..29 reserved, 30 authenticity-text length, 31 that text.
// File block: 7 packed size, 11 unpacked size, 15 time, 19 attributes, 23 CRC of the data
// (raw form), 27 method, 28 quality, 29 method parameter (low 4 bits + 10 = dictionary
// bits), 31 reserved, 33 name length, 35 name (OEM code page).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace oxa::unp::ace {

inline constexpr std::string_view kSignature = "**ACE**";
inline constexpr std::size_t kSignatureOffset = 7;

inline constexpr std::size_t kCheckAndSize = 4; // the two fields before the checked bytes
// Checked bytes every block has: type and flags.
inline constexpr std::size_t kCommonFields = 3;
// Checked bytes a main block needs: up to its authenticity-text length.
inline constexpr std::size_t kMainFields = 27;
// Checked bytes a file block needs before its name.
inline constexpr std::size_t kFileFields = 31;

enum BlockType : std::uint8_t { kMainBlock = 0, kFileBlock = 1 };

enum BlockFlags : std::uint16_t {
    kAddSize = 0x0001,
    // Main block.
    kMultiVolume = 0x0800,
    kSolid = 0x8000,
    // File block.
    kContinuesInNextVolume = 0x2000,
    kEncrypted = 0x4000,
};

inline constexpr std::uint32_t kDirectoryAttribute = 0x10;

} // namespace oxa::unp::ace
