// On-disk layout of compound files (the published Compound File Binary format). All numbers
// are little-endian.
//
// Header, the file's first 512 bytes (in a file of 4,096-byte sectors the rest of the first
// sector is padding):
//   0x00  8 bytes signature D0 CF 11 E0 A1 B1 1A E1 (early writers: 0E 11 FC 0D 0E 11 FC 0D)
//   0x18  u16 minor version, 0x1A u16 major version (3: 512-byte sectors, 4: 4,096)
//   0x1C  u16 byte order (FE FF)
//   0x1E  u16 sector shift (sector size = 2^shift)
//   0x20  u16 mini-sector shift
//   0x2C  u32 number of FAT sectors
//   0x30  u32 first directory sector
//   0x38  u32 mini-stream cutoff: a stream smaller than this lives in mini sectors
//   0x3C  u32 first mini-FAT sector, 0x40 u32 number of mini-FAT sectors
//   0x44  u32 first DIFAT sector, 0x48 u32 number of DIFAT sectors
//   0x4C  109 × u32 the first FAT sector numbers
// Sector n lies at (n + 1) × sector size. A DIFAT sector holds sector size / 4 - 1 further FAT
// sector numbers and, in its last u32, the next DIFAT sector.
//
// Directory entry, 128 bytes:
//   0x00  64 bytes name, UTF-16LE, zero-terminated
//   0x40  u16 name length in bytes, terminator included
//   0x42  u8 object type (0 unused, 1 storage, 2 stream, 5 root storage)
//   0x43  u8 colour
//   0x44  u32 left sibling, 0x48 u32 right sibling, 0x4C u32 child (0xFFFFFFFF: none)
//   0x50  16 bytes class id, 0x60 u32 state bits, 0x64 2 × u64 times
//   0x74  u32 start sector (the root's: the first sector of the mini stream)
//   0x78  u64 stream size (version 3 files: only the low 32 bits count)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace oxa::unp::cfb {

inline constexpr std::string_view kSignature{"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8};
// Files from early writers; only the first four bytes are compared, as for the standard one.
inline constexpr std::string_view kOldSignature{"\x0E\x11\xFC\x0D", 4};
inline constexpr std::size_t kSignatureCompared = 4;

inline constexpr std::size_t kHeaderSize = 512;
inline constexpr std::size_t kHeaderFatSlots = 109;

namespace header {
inline constexpr std::size_t kMajorVersion = 0x1A;
inline constexpr std::size_t kSectorShift = 0x1E;
inline constexpr std::size_t kMiniSectorShift = 0x20;
inline constexpr std::size_t kFatSectors = 0x2C;
inline constexpr std::size_t kFirstDirectorySector = 0x30;
inline constexpr std::size_t kMiniStreamCutoff = 0x38;
inline constexpr std::size_t kFirstMiniFatSector = 0x3C;
inline constexpr std::size_t kMiniFatSectors = 0x40;
inline constexpr std::size_t kFirstDifatSector = 0x44;
inline constexpr std::size_t kDifatSectors = 0x48;
inline constexpr std::size_t kFatList = 0x4C;
} // namespace header

inline constexpr std::size_t kEntrySize = 128;
inline constexpr std::size_t kNameBytes = 64;
inline constexpr std::size_t kNameChars = 32; // terminator included

namespace entry {
inline constexpr std::size_t kName = 0x00;
inline constexpr std::size_t kNameLength = 0x40;
inline constexpr std::size_t kType = 0x42;
inline constexpr std::size_t kLeft = 0x44;
inline constexpr std::size_t kRight = 0x48;
inline constexpr std::size_t kChild = 0x4C;
inline constexpr std::size_t kStart = 0x74;
inline constexpr std::size_t kSize = 0x78;
} // namespace entry

enum class ObjectType : std::uint8_t { Unused = 0, Storage = 1, Stream = 2, Root = 5 };

// Special sector numbers.
inline constexpr std::uint32_t kFreeSector = 0xFFFFFFFF;
inline constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
inline constexpr std::uint32_t kFatSector = 0xFFFFFFFD;
inline constexpr std::uint32_t kDifatSector = 0xFFFFFFFC;
inline constexpr std::uint32_t kMaxRegularSector = 0xFFFFFFFA;
inline constexpr std::uint32_t kNoEntry = 0xFFFFFFFF;

// Sector shifts accepted: 128 bytes holds one directory entry, 64 KiB is far above the 4,096
// any writer uses and keeps every product of counts and sizes in 64 bits.
inline constexpr unsigned kMinSectorShift = 7;
inline constexpr unsigned kMaxSectorShift = 16;

} // namespace oxa::unp::cfb
