// The InstallShield header layout as libunshield reads it, for the check that runs before
// libunshield sees a header (header_check.h). Offsets are those libunshield uses; every
// structure but the common header is addressed from the cabinet descriptor's offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace oxa::unp::unshield {

// The signature of an InstallShield cabinet and of its header file.
inline constexpr std::string_view kSignature{"ISc("};

// Common header: signature, version, volume info, cabinet descriptor offset and size.
inline constexpr std::size_t kCommonHeaderBytes = 20;

// Cabinet descriptor fields, from the descriptor's offset.
inline constexpr std::size_t kFileTableOffsetAt = 0x0c;
inline constexpr std::size_t kFileTableSizeAt = 0x14;
inline constexpr std::size_t kDirectoryCountAt = 0x1c;
inline constexpr std::size_t kFileCountAt = 0x28;
inline constexpr std::size_t kFileTableOffset2At = 0x2c;
inline constexpr std::size_t kFileGroupOffsetsAt = 0x3e;
inline constexpr std::size_t kListSlots = 71; // file-group and component list heads each
inline constexpr std::size_t kComponentOffsetsAt = kFileGroupOffsetsAt + 4 * kListSlots;
inline constexpr std::size_t kCabDescriptorBytes = kComponentOffsetsAt + 4 * kListSlots;

// A list link: name offset, descriptor offset, next link's offset (0 ends the list).
inline constexpr std::size_t kListLinkBytes = 12;

// Component descriptor: name offset, then (major version 0 and 5) 0x6c or (later) 0x6b bytes,
// the file-group count (16 bits) and the offset of its table of file-group name offsets.
inline constexpr std::size_t kComponentSkipOld = 0x6c;
inline constexpr std::size_t kComponentSkipNew = 0x6b;
// File-group descriptor: name offset, 0x48 (up to version 5) or 0x12 bytes, first and last
// file index.
inline constexpr std::size_t kFileGroupSkipOld = 0x48;
inline constexpr std::size_t kFileGroupSkipNew = 0x12;

// File descriptors: up to version 5 through the file table, 0x2a bytes (0x3a with the MD5 of
// version 5); later ones in an array of 0x57-byte records at the second file-table offset.
inline constexpr std::size_t kFileDescriptorOldBytes = 0x2a;
inline constexpr std::size_t kFileDescriptorV5Bytes = 0x3a;
inline constexpr std::size_t kFileDescriptorNewBytes = 0x57;
inline constexpr std::uint16_t kFileInvalid = 8;
inline constexpr std::uint8_t kLinkPrevious = 1;

// From this major version on, names are UTF-16.
inline constexpr int kFirstWideVersion = 17;

// An item's name as the reader forms it: directory, a slash and the file name, at most this
// many bytes before conversion (longer names are cut, never overrun).
inline constexpr std::size_t kMaxNameBytes = 2048;

// Limits of the check: counts beyond any real installer, well inside what libunshield's int
// arithmetic survives.
inline constexpr std::uint32_t kMaxEntries = 1u << 20;      // directories plus files
inline constexpr std::uint32_t kMaxListLinks = 1u << 16;    // links over all lists
inline constexpr std::uint64_t kMaxHeaderBytes = 64u << 20; // libunshield reads it whole

} // namespace oxa::unp::unshield
