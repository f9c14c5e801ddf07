// Container type codes, as the scan record's ArchType carries them.
#pragma once

#include <cstdint>
#include <string_view>

namespace oxa::classify {

enum class ArchiveType : std::int32_t {
    kNone = 0,
    kZip = 1,
    kRar = 2,
    kSevenZip = 3,
    kAce = 4,
    kArj = 5,
    kMsCab = 6,
    kIsCab = 7, // InstallShield cabinet
    kGzip = 8,
    kBzip2 = 9,
    kRpm = 10,
    kDeb = 11,
    kLzh = 12,
    kTar = 13,  // set by the tar probe of the unpacker library, never here
    kCpio = 14, // set by the engine's cpio probe (IsCpioArchive below)
    kIso = 15,
    kXz = 16, // the single-stream wrappers the 7-Zip family also opens
    kZstd = 17,
    kCompress = 18, // Unix compress (.Z)
    kLzma = 19,     // LZMA "alone" (.lzma)
    kChm = 102,
    kNsis = 201,
    kWise = 202, // set by the unpacker library's Wise probe, never here
    kEmbeddedExe = 301,
};

[[nodiscard]] constexpr std::int32_t Code(ArchiveType type) {
    return static_cast<std::int32_t>(type);
}

[[nodiscard]] std::string_view NameOf(ArchiveType type);

} // namespace oxa::classify
