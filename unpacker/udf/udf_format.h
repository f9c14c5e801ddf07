// On-disk layouts the UDF reader reads (ECMA-167 and OSTA UDF): the volume
// recognition sequence, the anchor, the partition and logical volume descriptors, the file
// set descriptor, file entries, allocation descriptors and file identifiers. Little-endian;
// offsets in bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace oxa::unp::udf {

inline constexpr std::uint32_t kSectorBytes = 2048;

// Volume recognition sequence, from sector 16: BEA01, NSR02 or NSR03, TEA01.
inline constexpr std::uint32_t kRecognitionSector = 16;
inline constexpr std::string_view kBeginArea = "BEA01";
inline constexpr std::string_view kEndArea = "TEA01";
inline constexpr std::size_t kVsdIdentifier = 1;

// Descriptor tags.
inline constexpr std::uint16_t kTagAnchor = 2;
inline constexpr std::uint16_t kTagPartition = 5;
inline constexpr std::uint16_t kTagLogicalVolume = 6;
inline constexpr std::uint16_t kTagTerminating = 8;
inline constexpr std::uint16_t kTagFileSet = 256;
inline constexpr std::uint16_t kTagFileIdentifier = 257;
inline constexpr std::uint16_t kTagAllocationExtent = 258;
inline constexpr std::uint16_t kTagFileEntry = 261;
inline constexpr std::uint16_t kTagExtendedFileEntry = 266;

inline constexpr std::uint32_t kAnchorSector = 256;
inline constexpr std::size_t kAnchorMainLength = 16; // extent of the main sequence
inline constexpr std::size_t kAnchorMainLocation = 20;

inline constexpr std::size_t kPdNumber = 22; // UInt16
inline constexpr std::size_t kPdStart = 188; // UInt32, sector
inline constexpr std::size_t kPdLength = 192;

inline constexpr std::size_t kLvdFileSet = 248; // long_ad of the file set descriptor
inline constexpr std::size_t kLvdMapTableLength = 264;
inline constexpr std::size_t kLvdMapCount = 268;
inline constexpr std::size_t kLvdMaps = 440;
inline constexpr std::uint8_t kMapPhysical = 1;
inline constexpr std::size_t kMapType1Partition = 4; // UInt16, the partition number
inline constexpr std::size_t kMapIdentifier = 5;     // entity identifier of a type 2 map
inline constexpr std::string_view kMetadataMapId = "*UDF Metadata Partition";
inline constexpr std::size_t kMapType2Partition = 38; // UInt16
inline constexpr std::size_t kMapMetadataFile = 40;   // UInt32, block in the partition

inline constexpr std::size_t kFsdRoot = 400; // long_ad of the root directory's ICB

// File entry (261) and extended file entry (266).
inline constexpr std::size_t kIcbFlags = 34;          // UInt16; low 3 bits: descriptor form
inline constexpr std::size_t kInformationLength = 56; // UInt64
inline constexpr std::size_t kFeEaLength = 168;
inline constexpr std::size_t kFeAdLength = 172;
inline constexpr std::size_t kFeAds = 176;
inline constexpr std::size_t kEfeEaLength = 208;
inline constexpr std::size_t kEfeAdLength = 212;
inline constexpr std::size_t kEfeAds = 216;
enum class AdForm : std::uint8_t { Short = 0, Long = 1, Extended = 2, Embedded = 3 };

// Allocation descriptors: the top two bits of the length are the extent's type.
inline constexpr std::uint32_t kExtentLengthMask = 0x3FFFFFFF;
inline constexpr std::uint32_t kExtentRecorded = 0;
inline constexpr std::uint32_t kExtentNextDescriptors = 3; // a further run of descriptors
inline constexpr std::size_t kShortAd = 8;
inline constexpr std::size_t kLongAd = 16;
inline constexpr std::size_t kExtendedAd = 20;
inline constexpr std::size_t kAedLength = 20; // allocation extent descriptor: UInt32
inline constexpr std::size_t kAedAds = 24;

// File identifier descriptor.
inline constexpr std::size_t kFidCharacteristics = 18;
inline constexpr std::size_t kFidNameLength = 19;
inline constexpr std::size_t kFidIcb = 20; // long_ad
inline constexpr std::size_t kFidIuLength = 36;
inline constexpr std::size_t kFidFixed = 38;
inline constexpr std::uint8_t kFidDirectory = 0x02;
inline constexpr std::uint8_t kFidDeleted = 0x04;
inline constexpr std::uint8_t kFidParent = 0x08;

} // namespace oxa::unp::udf
