// The on-disk layouts of ZIP archives and gzip streams that the reader uses. All integers are
// little-endian; every structure is read field by field through the byte cursor, so nothing
// here is overlaid on untrusted memory.
#pragma once

#include <cstdint>

namespace oxa::unp::zip {

inline constexpr std::uint32_t kLocalHeaderSignature = 0x04034B50;          // "PK\3\4"
inline constexpr std::uint32_t kCentralHeaderSignature = 0x02014B50;        // "PK\1\2"
inline constexpr std::uint32_t kEndOfCentralDirSignature = 0x06054B50;      // "PK\5\6"
inline constexpr std::uint32_t kZip64EndOfCentralDirSignature = 0x06064B50; // "PK\6\6"
inline constexpr std::uint32_t kZip64LocatorSignature = 0x07064B50;         // "PK\6\7"
// Written in front of the first local header by split archives, also when they fit one part.
inline constexpr std::uint32_t kSpanningMarker = 0x08074B50; // "PK\7\8"

// Local file header: signature, version needed, flags, method, DOS time and date, CRC-32,
// compressed and uncompressed size, then the name and extra field lengths at offsets 26 and
// 28, then the name and the extra field.
inline constexpr std::uint32_t kLocalHeaderSize = 30;
inline constexpr std::uint32_t kLocalNameLengthOffset = 26;
inline constexpr std::uint32_t kLocalExtraLengthOffset = 28;
// Central directory file header: signature, then these fields, then name, extra, comment.
inline constexpr std::uint32_t kCentralHeaderSize = 46;
// End of central directory record, without its comment.
inline constexpr std::uint32_t kEndOfCentralDirSize = 22;
// ZIP64 end of central directory locator, right in front of the end record.
inline constexpr std::uint32_t kZip64LocatorSize = 20;
// ZIP64 end of central directory record without its extensible data.
inline constexpr std::uint32_t kZip64EndOfCentralDirSize = 56;

struct EndOfCentralDir {
    std::uint16_t numberOfThisDisk = 0;
    std::uint16_t diskWithCentralDir = 0;
    std::uint16_t entriesOnThisDisk = 0;
    std::uint16_t totalEntries = 0;
    std::uint32_t centralDirSize = 0;
    std::uint32_t centralDirOffset = 0;
    std::uint16_t commentLength = 0;
};

struct Zip64Locator {
    std::uint32_t diskWithZip64End = 0;
    std::uint64_t zip64EndOffset = 0;
    std::uint32_t totalDisks = 0;
};

struct Zip64EndOfCentralDir {
    std::uint64_t recordSize = 0; // the bytes after this field
    std::uint16_t versionMadeBy = 0;
    std::uint16_t versionNeeded = 0;
    std::uint32_t numberOfThisDisk = 0;
    std::uint32_t diskWithCentralDir = 0;
    std::uint64_t entriesOnThisDisk = 0;
    std::uint64_t totalEntries = 0;
    std::uint64_t centralDirSize = 0;
    std::uint64_t centralDirOffset = 0;
};

struct CentralHeader {
    std::uint16_t versionMadeBy = 0; // high byte: host system
    std::uint16_t versionNeeded = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t lastModTime = 0;
    std::uint16_t lastModDate = 0;
    std::uint32_t crc32 = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t uncompressedSize = 0;
    std::uint16_t fileNameLength = 0;
    std::uint16_t extraFieldLength = 0;
    std::uint16_t fileCommentLength = 0;
    std::uint16_t diskNumberStart = 0;
    std::uint16_t internalAttributes = 0;
    std::uint32_t externalAttributes = 0;
    std::uint32_t localHeaderOffset = 0;
};

// General-purpose flag bits.
inline constexpr std::uint16_t kFlagEncrypted = 0x0001;
inline constexpr std::uint16_t kFlagDataDescriptor = 0x0008;
inline constexpr std::uint16_t kFlagStrongEncryption = 0x0040;
inline constexpr std::uint16_t kFlagUtf8 = 0x0800;

// Compression methods the reader decodes.
inline constexpr std::uint16_t kMethodStored = 0;
inline constexpr std::uint16_t kMethodDeflated = 8;

// Extra field blocks: 16-bit id, 16-bit data size, data.
inline constexpr std::uint16_t kExtraZip64 = 0x0001;
// A 32-bit field holding this value (16-bit: 0xFFFF) is given in the ZIP64 extra block.
inline constexpr std::uint32_t kZip64Marker32 = 0xFFFFFFFF;
inline constexpr std::uint16_t kZip64Marker16 = 0xFFFF;

// Host systems (high byte of "version made by") whose external attributes are taken as DOS
// attributes: MS-DOS, Macintosh, NTFS and VFAT, as the archivers of those systems write them.
inline constexpr std::uint8_t kDosAttributeHosts[] = {0, 7, 11, 14};
// Unix mode bits in the high half of the external attributes.
inline constexpr std::uint32_t kUnixDirectoryBit = 0x40000000;
inline constexpr std::uint32_t kUnixOwnerWriteBit = 0x00800000;

// gzip member header (RFC 1952).
inline constexpr std::uint8_t kGzipId1 = 0x1F;
inline constexpr std::uint8_t kGzipId2 = 0x8B;
inline constexpr std::uint8_t kGzipMethodDeflate = 8;
inline constexpr std::uint32_t kGzipFixedHeaderSize = 10; // ids, method, flags, mtime, xfl, os
inline constexpr std::uint32_t kGzipTrailerSize = 8;      // CRC-32, ISIZE
inline constexpr std::uint8_t kGzipFlagHeaderCrc = 0x02;
inline constexpr std::uint8_t kGzipFlagExtra = 0x04;
inline constexpr std::uint8_t kGzipFlagName = 0x08;
inline constexpr std::uint8_t kGzipFlagComment = 0x10;

} // namespace oxa::unp::zip
