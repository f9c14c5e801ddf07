// On-disk layout of ARJ archives. Numbers are little-endian. Every header:
//
//   0      u16  header id 0xEA60 (bytes 60 EA)
//   2      u16  basic header size n; 0 marks the end of the archive
//   4      n    basic header (below)
//   4+n    u32  CRC-32 of the n basic header bytes
//   8+n    u16  size of the first extended header, 0 for none; each one is followed by its
//               CRC-32 (4 bytes) and the size of the next
//   then the entry's compressed data (file headers only)
//
// Basic header: 0 first header size (where the name starts), 1 archiver version, 2 minimum
// version to extract, 3 host system, 4 flags, 5 method, 6 file type, 7 reserved, 8 modification
// time, 12 compressed size, 16 original size, 20 CRC-32 of the original data, 24 position of
// the file name within the path, 26 access mode, 28 host data; then the file name and the
// comment, each zero-terminated, in the OEM code page. The first header of an archive is
// the archive's own (file type 2, its "compressed size" holds a date); file headers follow.
#pragma once

#include <cstddef>
#include <cstdint>

namespace oxa::unp::arj {

inline constexpr std::uint16_t kHeaderId = 0xEA60;
inline constexpr std::size_t kIdAndSize = 4;
inline constexpr std::size_t kCrcBytes = 4;
// The largest basic header accepted: fixed fields, a name and a comment of the longest
// lengths archivers write.
inline constexpr std::size_t kMaxBasicHeader = 4136;
// The fixed fields every basic header holds before its name.
inline constexpr std::size_t kBasicFields = 30;
inline constexpr std::size_t kFileTypeField = 6;

// The self-extractor stub's length bound: the main header is searched for below this
// position of the file, as the archiver's own extractor does.
inline constexpr std::uint64_t kMaxStubLength = 500'000;

enum Flags : std::uint8_t { kGarbled = 0x01 };

enum FileType : std::uint8_t { kBinary = 0, kText = 1, kMainHeaderType = 2 };

enum Method : std::uint8_t { kStored = 0, kFastest = 4 };

// Text entries keep their eighth bit only when made on this host (UNIX); from the others the
// extractor clears it.
inline constexpr std::uint8_t kHostUnix = 2;
// The highest extractor version this reader implements; later entries are refused.
inline constexpr std::uint8_t kMaxExtractVersion = 3;
// Archivers of version 1 wrote method 4 differently; such entries are refused.
inline constexpr std::uint8_t kOldArchiverVersion = 1;

} // namespace oxa::unp::arj
