// The container types: the code a scan object's ArchType carries, the unpacker family that
// opens it, the name display names show for it, the TScanOptions bit that enables it and
// what kind of container it is. The classifier sets the codes, the dispatcher chooses the walk
// by them, the archive walk finds its family and decoration here, the loop guard its archives.
#pragma once

#include "oxa/engine.h"
#include "oxa/scan_records.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace oxa {

// Codes by kind: archives 1..99 (bit code - 1 of ArchiveTypes), other containers 101..199,
// installers 201..299, executables embedded in an executable 301.
enum class ContainerType : std::int32_t {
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
    kTar = 13,  // set by the unpacker library's tar probe
    kCpio = 14, // set by the engine's cpio probe
    kIso = 15,
    kXz = 16, // the single-stream wrappers the 7-Zip family also opens
    kZstd = 17,
    kCompress = 18, // Unix compress (.Z)
    kLzma = 19,     // LZMA "alone" (.lzma)
    kChm = 102,
    kNsis = 201,
    kWise = 202, // set by the unpacker library's Wise probe
    kEmbeddedExe = 301,
};

[[nodiscard]] constexpr std::int32_t Code(ContainerType type) {
    return static_cast<std::int32_t>(type);
}

enum class ContainerKind {
    Archive,   // may sit behind an executable stub (a self-extractor); guarded against loops
    Document,  // a help file whose pages are its items
    Installer, // an installer's payload
    Embedded,  // executables appended to an executable, walked by the object services
};

// The TScanOptions field whose bit enables a type.
enum class OptionSet { ArchiveTypes, InstallerTypes, ContainerTypes };

struct ContainerTypeRow {
    ContainerType type;
    std::string_view family; // prefix of the unpacker's exports ("ZIP" -> ZIP_Open ...); "" none
    std::string_view shown;  // in display names (ASCII)
    OptionSet set;
    std::uint32_t bit; // mask within the low 32 bits of `set`
    ContainerKind kind;
};

namespace container_types_detail {
constexpr std::uint32_t ArchiveBit(ContainerType type) {
    return std::uint32_t{1} << (Code(type) - 1);
}
constexpr ContainerTypeRow Archive(ContainerType type, std::string_view family,
                                   std::string_view shown) {
    return {type, family, shown, OptionSet::ArchiveTypes, ArchiveBit(type), ContainerKind::Archive};
}
} // namespace container_types_detail

inline constexpr std::array kContainerTypes = [] {
    using container_types_detail::Archive;
    using T = ContainerType;
    return std::array{
        Archive(T::kZip, "ZIP", "ZIP"),
        Archive(T::kRar, "RAR", "RAR"),
        Archive(T::kSevenZip, "ZIP7", "7Zip"),
        Archive(T::kAce, "ACE", "ACE"),
        Archive(T::kArj, "ARJ", "ARJ"),
        Archive(T::kMsCab, "CABMS", "MS_CAB"),
        Archive(T::kIsCab, "CABIS", "IS_CAB"),
        Archive(T::kGzip, "ZIP7", "GZ"),
        Archive(T::kBzip2, "ZIP7", "BZ2"),
        Archive(T::kRpm, "ZIP7", "RPM"),
        Archive(T::kDeb, "ZIP7", "DEB"),
        Archive(T::kLzh, "ZIP7", "LZH"),
        Archive(T::kTar, "ZIP7", "TAR"),
        Archive(T::kCpio, "ZIP7", "CPIO"),
        Archive(T::kIso, "ISO", "ISO"),
        Archive(T::kXz, "ZIP7", "XZ"),
        Archive(T::kZstd, "ZIP7", "ZSTD"),
        Archive(T::kCompress, "ZIP7", "Z"),
        Archive(T::kLzma, "ZIP7", "LZMA"),
        ContainerTypeRow{T::kChm, "CHM", "CHM", OptionSet::ContainerTypes, OXA_CONTAINER_CHM,
                         ContainerKind::Document},
        ContainerTypeRow{T::kNsis, "ZIP7", "Nullsoft", OptionSet::InstallerTypes,
                         OXA_INSTALLER_NSIS, ContainerKind::Installer},
        ContainerTypeRow{T::kWise, "WISE", "WISE Installer", OptionSet::InstallerTypes,
                         OXA_INSTALLER_WISE, ContainerKind::Installer},
        ContainerTypeRow{T::kEmbeddedExe, "", "PE-file", OptionSet::ContainerTypes,
                         OXA_CONTAINER_EMBEDDED_EXE, ContainerKind::Embedded},
    };
}();

// The row of a code; null for 0 and every code without one.
[[nodiscard]] constexpr const ContainerTypeRow* ContainerTypeOf(std::int32_t code) {
    for (const ContainerTypeRow& row : kContainerTypes)
        if (Code(row.type) == code) return &row;
    return nullptr;
}

// The low 32 bits of an option set: the only ones tested.
[[nodiscard]] inline std::uint32_t OptionBits(const TScanOptions& options, OptionSet set) {
    switch (set) {
    case OptionSet::ArchiveTypes:
        return static_cast<std::uint32_t>(records::GetArchiveTypes(options));
    case OptionSet::InstallerTypes:
        return static_cast<std::uint32_t>(records::GetInstallerTypes(options));
    case OptionSet::ContainerTypes:
        return static_cast<std::uint32_t>(records::GetContainerTypes(options));
    }
    return 0;
}

// True when `options` enable the row's type; no options enable nothing.
[[nodiscard]] inline bool Enabled(const ContainerTypeRow& row, const TScanOptions* options) {
    return options != nullptr && (OptionBits(*options, row.set) & row.bit) != 0;
}

// Archives hold the codes 1..99, whether or not this table knows the code yet: an archive a
// classifier reports under a new code is still guarded against loops.
[[nodiscard]] constexpr bool IsArchiveCode(std::int32_t code) {
    return code >= 1 && code <= 99;
}

namespace container_types_detail {
constexpr bool KindsAgreeWithCodes() {
    for (const ContainerTypeRow& row : kContainerTypes) {
        const std::int32_t code = Code(row.type);
        if (IsArchiveCode(code) != (row.kind == ContainerKind::Archive)) return false;
        if (IsArchiveCode(code) && row.bit != ArchiveBit(row.type)) return false;
        if (row.kind == ContainerKind::Installer && (code < 201 || code > 299)) return false;
        if ((row.kind == ContainerKind::Embedded) != row.family.empty()) return false;
    }
    return true;
}
static_assert(KindsAgreeWithCodes(), "a container type's row disagrees with its code's range");
} // namespace container_types_detail

} // namespace oxa
