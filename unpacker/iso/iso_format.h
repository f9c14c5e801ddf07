// On-disk layouts the disc-image reader reads: ISO 9660 volume descriptors and directory
// records (ECMA-119), the Joliet supplementary descriptor, the El Torito boot record and
// catalogue, and the Xbox volume descriptor and directory nodes. Offsets in bytes; both-endian
// fields are read through their little-endian half.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace oxa::unp::iso {

// User data per sector, whatever the stored sector size.
inline constexpr std::uint32_t kSectorBytes = 2048;
// The first volume descriptor of a session lies 16 sectors after its start.
inline constexpr std::uint32_t kDescriptorSector = 16;

// Volume descriptor.
inline constexpr std::string_view kStandardId = "CD001";
inline constexpr std::size_t kVdType = 0;
inline constexpr std::size_t kVdStandardId = 1;
inline constexpr std::uint8_t kVdBootRecord = 0;
inline constexpr std::uint8_t kVdPrimary = 1;
inline constexpr std::uint8_t kVdSupplementary = 2;
inline constexpr std::uint8_t kVdTerminator = 255;
inline constexpr std::size_t kVdVolumeSpaceSize = 80;   // UInt32 both-endian, in logical blocks
inline constexpr std::size_t kVdEscapeSequences = 88;   // 32 bytes (supplementary)
inline constexpr std::size_t kVdLogicalBlockSize = 128; // UInt16 both-endian
inline constexpr std::size_t kVdRootRecord = 156;       // the root directory's record, 34 bytes

// Joliet's escape sequences name UCS-2 levels 1 to 3.
inline constexpr std::string_view kJolietEscapes[] = {"%/@", "%/C", "%/E"};

// Directory record.
inline constexpr std::size_t kDrLength = 0;
inline constexpr std::size_t kDrExtent = 2;      // UInt32 both-endian, logical block
inline constexpr std::size_t kDrDataLength = 10; // UInt32 both-endian, bytes
inline constexpr std::size_t kDrFlags = 25;
inline constexpr std::size_t kDrIdLength = 32;
inline constexpr std::size_t kDrIdentifier = 33;
inline constexpr std::uint8_t kFlagHidden = 0x01;
inline constexpr std::uint8_t kFlagDirectory = 0x02;
inline constexpr std::uint8_t kFlagMultiExtent = 0x80; // more records of this file follow

// El Torito boot record (the descriptor after the primary one) and catalogue.
// The boot record's system identifier, as the bytes on disc.
inline constexpr std::string_view kElToritoId =
    "\x45\x4C\x20\x54\x4F\x52\x49\x54\x4F\x20\x53\x50\x45\x43\x49\x46\x49\x43\x41\x54\x49\x4F\x4E";
inline constexpr std::size_t kBrSystemId = 7;       // 32 bytes
inline constexpr std::size_t kBrCatalogue = 71;     // UInt32 LE, sector of the catalogue
inline constexpr std::size_t kCatalogueRecord = 32; // every catalogue record
inline constexpr std::uint8_t kValidationHeader = 0x01;
inline constexpr std::uint8_t kBootable = 0x88;
inline constexpr std::uint8_t kSectionHeader = 0x90;
inline constexpr std::uint8_t kLastSectionHeader = 0x91;
inline constexpr std::uint8_t kExtensionRecord = 0x44;
inline constexpr std::uint8_t kMediaMask = 0x0F;        // low bits of byte 1: the emulation
inline constexpr std::uint8_t kContinuationFlag = 0x20; // extension records follow the entry
inline constexpr std::size_t kEntryMedia = 1;
inline constexpr std::size_t kEntrySectorCount = 6;  // UInt16 LE, 512-byte sectors
inline constexpr std::size_t kEntryLoadSector = 8;   // UInt32 LE, logical block
inline constexpr std::size_t kSectionEntryCount = 2; // UInt16 LE in a section header
enum class BootMedia : std::uint8_t {
    NoEmulation = 0,
    Floppy120 = 1,
    Floppy144 = 2,
    Floppy288 = 3,
    HardDisk = 4
};
// Master boot record of a hard-disk image: the first partition entry and the signature.
inline constexpr std::size_t kMbrFirstStart = 454;  // UInt32 LE, 512-byte sectors
inline constexpr std::size_t kMbrFirstLength = 458; // UInt32 LE
inline constexpr std::size_t kMbrSignature = 510;   // 0x55, 0xAA

// Xbox volume descriptor and directory node.
inline constexpr std::string_view kXboxMagic = "MICROSOFT*XBOX*MEDIA";
inline constexpr std::size_t kXboxTrailingMagic = 2028;
inline constexpr std::size_t kXboxRootSector = 20; // UInt32 LE
inline constexpr std::size_t kXboxRootSize = 24;   // UInt32 LE
inline constexpr std::size_t kXboxNodeFixed = 14;  // left, right, sector, size, attributes, length
inline constexpr std::uint8_t kXboxDirectory = 0x10;
inline constexpr std::uint8_t kXboxHidden = 0x02;

} // namespace oxa::unp::iso
