// On-disk layout of the RAR headers this family reads itself (libarchive decodes the data):
// enough to know where the archive starts, whether it is solid, and per entry whether its
// name is Unicode (RAR 2.9-4.x) or its data enciphered (RAR5, which libarchive does not flag).
//
// RAR 2.9-4.x: after the marker, blocks of
//   0 u16 header CRC (low 16 bits of the CRC-32 of bytes 2..size), 2 u8 type, 3 u16 flags,
//   5 u16 header size, 7 u32 added size when flags has kLongBlock (file blocks always).
// File block after those 7 bytes: 7 packed size (low), 11 unpacked size (low), 15 host,
//   16 data CRC, 20 time, 24 version, 25 method, 26 name size, 28 attributes,
//   32 high packed size and 36 high unpacked size (flag kLargeFile), then the name.
//
// RAR5: after the marker, blocks of
//   u32 header CRC (CRC-32 of the size field and the header), vint header size (bytes after
//   the size field), vint type, vint flags, vint extra-area size (flag kHasExtra), vint data
//   size (flag kHasData), the type's fields, the extra area (the header's last bytes).
// vint: 7 bits per byte, least significant first, high bit set on all but the last byte.
// File fields: vint file flags, vint unpacked size, vint attributes, u32 time (kHasTime),
//   u32 data CRC (kHasCrc), vint compression, vint host, vint name length, UTF-8 name.
// Extra records: vint record size (from the type on), vint type, data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace oxa::unp::rar {

inline constexpr std::string_view kRar4Marker{"Rar!\x1a\x07\x00", 7};
inline constexpr std::string_view kRar5Marker{"Rar!\x1a\x07\x01\x00", 8};

// libarchive looks for a marker behind an executable stub (one starting "MZ" or "\x7fELF")
// at every 16th byte of its first bytes: 128 KiB for RAR 2.9-4.x, 512 KiB for RAR5.
inline constexpr std::size_t kStubAlignment = 16;
inline constexpr std::size_t kRar4StubSearch = 128u << 10;
inline constexpr std::size_t kRar5StubSearch = 512u << 10;

namespace v4 {
inline constexpr std::size_t kBlockFields = 7; // CRC, type, flags, size
inline constexpr std::size_t kFileFields = 32; // up to the name (without the high sizes)
inline constexpr std::uint8_t kHostWin32 = 2;  // 0 MS-DOS, 1 OS/2, 2 Windows; 3 Unix on
enum BlockType : std::uint8_t { kMainBlock = 0x73, kFileBlock = 0x74, kEndBlock = 0x7b };
enum BlockFlags : std::uint16_t { kLongBlock = 0x8000 };
enum MainFlags : std::uint16_t { kSolidArchive = 0x0008, kEncryptedHeaders = 0x0080 };
enum FileFlags : std::uint16_t {
    kEnciphered = 0x0004,
    kDirectoryMask = 0x00e0, // all three dictionary bits: a folder
    kLargeFile = 0x0100,
    kUnicodeName = 0x0200,
};
} // namespace v4

namespace v5 {
inline constexpr std::size_t kMaxVintBytes = 10;
// The header size field is at most 3 bytes and 2 MiB by the format's own rule.
inline constexpr std::uint64_t kMaxHeaderSize = 2u << 20;
enum BlockType : std::uint64_t {
    kMainBlock = 1,
    kFileBlock = 2,
    kServiceBlock = 3,
    kEncryptionBlock = 4,
    kEndBlock = 5
};
enum BlockFlags : std::uint64_t { kHasExtra = 0x0001, kHasData = 0x0002 };
enum MainFlags : std::uint64_t { kSolidArchive = 0x0004 };
enum FileFlags : std::uint64_t { kDirectory = 0x0001, kHasTime = 0x0002, kHasCrc = 0x0004 };
enum ExtraType : std::uint64_t { kEncryptionRecord = 0x01 };
} // namespace v5

} // namespace oxa::unp::rar
