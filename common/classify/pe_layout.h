// On-disk layout of DOS and PE headers: offsets as the formats define them.
#pragma once

#include <cstdint>

namespace oxa::classify::pe_layout {

// IMAGE_DOS_HEADER
inline constexpr std::uint64_t kDosHeaderSize = 64;
inline constexpr std::uint64_t e_cblp = 0x02;    // bytes on the last page
inline constexpr std::uint64_t e_cp = 0x04;      // pages in the file
inline constexpr std::uint64_t e_cparhdr = 0x08; // header size in paragraphs
inline constexpr std::uint64_t e_ip = 0x14;
inline constexpr std::uint64_t e_cs = 0x16;
inline constexpr std::uint64_t e_lfanew = 0x3C;

// IMAGE_FILE_HEADER, after the 4-byte signature
inline constexpr std::uint64_t kSignatureSize = 4;
inline constexpr std::uint64_t kFileHeaderSize = 20;

// IMAGE_OPTIONAL_HEADER32 / 64: offsets that differ are given for both
inline constexpr std::uint16_t kMagicPe32 = 0x10B;
inline constexpr std::uint16_t kMagicPe64 = 0x20B;
inline constexpr std::uint64_t kOptAddressOfEntryPoint = 16;
inline constexpr std::uint64_t kOptImageBase32 = 28;
inline constexpr std::uint64_t kOptImageBase64 = 24;
inline constexpr std::uint64_t kOptSectionAlignment = 32;
inline constexpr std::uint64_t kOptFileAlignment = 36;
inline constexpr std::uint64_t kOptSizeOfImage = 56;
inline constexpr std::uint64_t kOptSizeOfHeaders = 60;
inline constexpr std::uint64_t kOptSubsystem = 68;
inline constexpr std::uint64_t kOptNumberOfRvaAndSizes32 = 92;
inline constexpr std::uint64_t kOptNumberOfRvaAndSizes64 = 108;
inline constexpr std::uint64_t kOptDataDirectories32 = 96;
inline constexpr std::uint64_t kOptDataDirectories64 = 112;
inline constexpr std::uint64_t kDataDirectorySize = 8;

// IMAGE_SECTION_HEADER
inline constexpr std::uint64_t kSectionHeaderSize = 40;
inline constexpr std::uint64_t kSecVirtualSize = 8;
inline constexpr std::uint64_t kSecVirtualAddress = 12;
inline constexpr std::uint64_t kSecSizeOfRawData = 16;
inline constexpr std::uint64_t kSecPointerToRawData = 20;
inline constexpr std::uint64_t kSecCharacteristics = 36;

// The loader reads raw data from PointerToRawData rounded down to this when FileAlignment is
// at least this large.
inline constexpr std::uint32_t kLoaderSectorSize = 0x200;

} // namespace oxa::classify::pe_layout
