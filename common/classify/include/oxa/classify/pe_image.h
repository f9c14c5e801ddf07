// DOS and PE executable headers: parsing, RVA to file offset conversion, overlay.
#pragma once

#include "oxa/classify/byte_view.h"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

namespace oxa::classify {

struct PeSection {
    std::array<char, 8> name{}; // not necessarily zero-terminated
    std::uint32_t virtual_size = 0;
    std::uint32_t virtual_address = 0;
    std::uint32_t size_of_raw_data = 0;
    std::uint32_t pointer_to_raw_data = 0;
    std::uint32_t characteristics = 0;
};

struct DataDirectory {
    std::uint32_t rva = 0;
    std::uint32_t size = 0;
};

struct PeImage {
    std::uint32_t pe_offset = 0; // e_lfanew: where "PE\0\0" starts
    std::uint16_t machine = 0;
    std::uint16_t number_of_sections = 0; // as stated in the file header
    std::uint16_t size_of_optional_header = 0;
    std::uint16_t characteristics = 0;
    std::uint16_t magic = 0; // 0x10B PE32, 0x20B PE32+
    bool is64 = false;
    std::uint32_t entry_point_rva = 0;
    std::uint64_t image_base = 0;
    std::uint32_t section_alignment = 0;
    std::uint32_t file_alignment = 0;
    std::uint32_t size_of_image = 0;
    std::uint32_t size_of_headers = 0;
    std::uint16_t subsystem = 0;
    std::uint32_t number_of_rva_and_sizes = 0;   // as stated
    std::vector<DataDirectory> data_directories; // at most 16, only those that fit the header
    std::vector<PeSection> sections;
    std::uint64_t section_table_offset = 0;
    // File offset of the entry point, when it lies in the headers or in a section's raw data
    // inside the file.
    std::optional<std::uint64_t> entry_point_offset;
    // End of the image in the file: the largest end of the headers and of any section's raw
    // data. Bytes from here to the end of the file are the overlay.
    std::uint64_t image_end = 0;
    std::uint64_t file_size = 0;

    [[nodiscard]] bool HasOverlay() const { return image_end < file_size; }
};

enum class PeError {
    kNoMzSignature,       // no "MZ" at the start
    kHeaderOffsetOutside, // e_lfanew beyond the bytes given or the bound
    kNoPeSignature,       // no "PE\0\0" at e_lfanew
    kFileHeaderTruncated,
    kBadOptionalHeader, // unknown magic, or a size too small for the magic
    kTooManySections,   // NumberOfSections 0 or above the loader's limit
    kSectionTableTruncated,
    kSectionOutsideFile, // strict parsing only: raw data beyond the end of the file
};

[[nodiscard]] std::string_view Describe(PeError error);

enum class PeStrictness {
    // Truncated and damaged images are still PE files worth scanning.
    kLenient,
    // For an image found inside another file: every section's raw data must lie inside the
    // file, the headers must be consistent, and at least one section must exist.
    kStrict,
};

// Parses the headers of a PE image. `head` holds the first bytes of the image (the headers must
// lie inside it); `file_size` is the size of the whole image or file it starts, used for the
// overlay and for the strict section checks.
[[nodiscard]] std::expected<PeImage, PeError>
ParsePe(ByteView head, std::uint64_t file_size, PeStrictness strictness = PeStrictness::kLenient);

// File offset of an RVA, the loader's way: inside the headers, or inside the raw data of the
// section that maps it. Nothing when no file byte backs the address. PE32 and PE32+ alike.
[[nodiscard]] std::optional<std::uint64_t> RvaToFileOffset(const PeImage& image, std::uint64_t rva);

// 64-bit image (PE32+).
[[nodiscard]] inline bool IsWin64(const PeImage& image) {
    return image.is64;
}

// "MZ" or "ZM" at the start (DOS accepts both).
[[nodiscard]] bool IsMz(ByteView head);

enum class NewExeKind { kNone, kNe, kLe, kLx, kPe };
// The signature at e_lfanew of an MZ file, when e_lfanew and two bytes there lie inside head.
[[nodiscard]] NewExeKind NewExeKindOf(ByteView head);
[[nodiscard]] inline bool IsNE(ByteView head) {
    return NewExeKindOf(head) == NewExeKind::kNe;
}
// LE and LX (the OS/2 and VxD linear executables).
[[nodiscard]] inline bool IsLE(ByteView head) {
    const NewExeKind kind = NewExeKindOf(head);
    return kind == NewExeKind::kLe || kind == NewExeKind::kLx;
}

struct DosImage {
    std::uint64_t header_size = 0; // e_cparhdr * 16
    std::uint64_t image_end = 0;   // end of the load image by e_cp / e_cblp (may pass the file)
    std::optional<std::uint64_t> entry_offset; // CS:IP as a file offset, inside the file
};
// The DOS header of an MZ file; nothing when the head is not MZ or is shorter than the header.
[[nodiscard]] std::optional<DosImage> ParseDos(ByteView head, std::uint64_t file_size);

} // namespace oxa::classify
