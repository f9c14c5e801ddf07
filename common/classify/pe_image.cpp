/*
 * Turns the DOS and PE headers at the start of a byte view into structures, and maps addresses in
 * memory back to file offsets. ParsePe works in a fixed order: file header, optional header,
 * section table, then the entry point, since each step needs values the one before has stored in
 * the PeImage. Failures travel up as a PeError, and strict mode adds checks for images found
 * inside other files. NewExeKindOf and ParseDos work on their own and cover executables that are
 * not PE.
 */
#include "oxa/classify/pe_image.h"

#include "oxa/classify/classify_limits.h"
#include "pe_layout.h"

#include <algorithm>

namespace oxa::classify {
namespace {

namespace L = pe_layout;

// Offsets within the optional header that differ between PE32 and PE32+. min_size equals the
// directories offset, so a header that passes it holds every fixed field.
struct OptionalHeaderShape {
    std::uint64_t min_size;
    std::uint64_t image_base;
    std::uint64_t rva_count;
    std::uint64_t directories;
};

std::optional<OptionalHeaderShape> ShapeOf(std::uint16_t magic) {
    if (magic == L::kMagicPe32)
        return OptionalHeaderShape{L::kOptDataDirectories32, L::kOptImageBase32,
                                   L::kOptNumberOfRvaAndSizes32, L::kOptDataDirectories32};
    if (magic == L::kMagicPe64)
        return OptionalHeaderShape{L::kOptDataDirectories64, L::kOptImageBase64,
                                   L::kOptNumberOfRvaAndSizes64, L::kOptDataDirectories64};
    return std::nullopt;
}

// Reads the optional header fields; the header must lie inside `head` for its minimum size.
std::expected<void, PeError> ReadOptionalHeader(ByteView head, std::uint64_t at, PeImage& image) {
    const auto magic = head.U16le(at);
    if (!magic) return std::unexpected(PeError::kBadOptionalHeader);
    const auto shape = ShapeOf(*magic);
    if (!shape || image.size_of_optional_header < shape->min_size)
        return std::unexpected(PeError::kBadOptionalHeader);
    // Cutting out the minimum size once is what allows the reads from `opt` below to be
    // dereferenced without further checks.
    const auto opt = head.Sub(at, shape->min_size);
    if (!opt) return std::unexpected(PeError::kBadOptionalHeader);
    image.magic = *magic;
    image.is64 = *magic == L::kMagicPe64;
    image.entry_point_rva = *opt->U32le(L::kOptAddressOfEntryPoint);
    // The image base is 4 bytes wide in PE32 and 8 in PE32+.
    image.image_base = image.is64 ? *opt->U64le(shape->image_base) : *opt->U32le(shape->image_base);
    image.section_alignment = *opt->U32le(L::kOptSectionAlignment);
    image.file_alignment = *opt->U32le(L::kOptFileAlignment);
    image.size_of_image = *opt->U32le(L::kOptSizeOfImage);
    image.size_of_headers = *opt->U32le(L::kOptSizeOfHeaders);
    image.subsystem = *opt->U16le(L::kOptSubsystem);
    image.number_of_rva_and_sizes = *opt->U32le(shape->rva_count);

    // Only directories inside both the stated header size and the bytes we hold count.
    const std::uint64_t room =
        (image.size_of_optional_header - shape->directories) / L::kDataDirectorySize;
    // The stated count is only an upper bound. A PE32 header of 224 bytes with directories at 96
    // has room for (224 - 96) / 8 = 16. The subtraction cannot go below zero, because the size was
    // checked against min_size earlier.
    const std::uint64_t count =
        std::min<std::uint64_t>({image.number_of_rva_and_sizes, limits::kMaxDataDirectories, room});
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t entry = at + shape->directories + i * L::kDataDirectorySize;
        const auto rva = head.U32le(entry);
        const auto size = head.U32le(entry + 4);
        // Running out of bytes here is no error: the directories read so far are kept.
        if (!rva || !size) break;
        image.data_directories.push_back({*rva, *size});
    }
    return {};
}

// The entry must hold a whole section header, as every field is dereferenced unchecked;
// ReadSections cuts it to that size.
PeSection ReadSection(ByteView entry) {
    PeSection section;
    for (std::size_t i = 0; i < section.name.size(); ++i)
        section.name[i] = static_cast<char>(*entry.U8(i));
    section.virtual_size = *entry.U32le(L::kSecVirtualSize);
    section.virtual_address = *entry.U32le(L::kSecVirtualAddress);
    section.size_of_raw_data = *entry.U32le(L::kSecSizeOfRawData);
    section.pointer_to_raw_data = *entry.U32le(L::kSecPointerToRawData);
    section.characteristics = *entry.U32le(L::kSecCharacteristics);
    return section;
}

// Where the section's raw data really begins for the loader, which rounds the file pointer down to
// a sector when the file alignment is at least one sector. With 512-byte sectors, 0x410 becomes
// 0x400. Images with a smaller alignment use the pointer as it stands.
std::uint64_t RawStart(const PeImage& image, const PeSection& section) {
    if (image.file_alignment >= L::kLoaderSectorSize)
        return section.pointer_to_raw_data & ~std::uint64_t{L::kLoaderSectorSize - 1};
    return section.pointer_to_raw_data;
}

// Fills image.sections and image.image_end; number_of_sections, section_table_offset and file_size
// must be set beforehand. A count of zero fails only in strict mode.
std::expected<void, PeError> ReadSections(ByteView head, PeImage& image, PeStrictness strictness) {
    const std::uint16_t count = image.number_of_sections;
    if (count > limits::kMaxPeSections || (count == 0 && strictness == PeStrictness::kStrict))
        return std::unexpected(PeError::kTooManySections);
    const auto table = head.Sub(image.section_table_offset, count * L::kSectionHeaderSize);
    if (!table) return std::unexpected(PeError::kSectionTableTruncated);
    // The end of the section table is the starting point, so an image without raw data still ends
    // after its headers.
    image.image_end = image.section_table_offset + table->size();
    for (std::uint16_t i = 0; i < count; ++i) {
        const PeSection section =
            ReadSection(*table->Sub(i * L::kSectionHeaderSize, L::kSectionHeaderSize));
        // A section without raw data, such as one for zeroed variables, takes no file space, so
        // its pointer must not move the image end.
        if (section.size_of_raw_data != 0) {
            // Widened to 64 bits first, so that a pointer and size near 4 GiB cannot wrap to a
            // small end.
            const std::uint64_t end =
                std::uint64_t{section.pointer_to_raw_data} + section.size_of_raw_data;
            if (strictness == PeStrictness::kStrict && end > image.file_size)
                return std::unexpected(PeError::kSectionOutsideFile);
            // In lenient mode this end may lie beyond the file, and HasOverlay then answers false.
            image.image_end = std::max(image.image_end, end);
        }
        image.sections.push_back(section);
    }
    return {};
}

} // namespace

std::string_view Describe(PeError error) {
    switch (error) {
    case PeError::kNoMzSignature:
        return "no MZ signature";
    case PeError::kHeaderOffsetOutside:
        return "e_lfanew points outside the header bytes";
    case PeError::kNoPeSignature:
        return "no PE signature at e_lfanew";
    case PeError::kFileHeaderTruncated:
        return "file header truncated";
    case PeError::kBadOptionalHeader:
        return "optional header magic or size invalid";
    case PeError::kTooManySections:
        return "section count 0 or above the loader's limit";
    case PeError::kSectionTableTruncated:
        return "section table truncated";
    case PeError::kSectionOutsideFile:
        return "section raw data beyond the end of the file";
    }
    return "unknown PE error";
}

bool IsMz(ByteView head) {
    return head.Matches(0, "MZ") || head.Matches(0, "ZM");
}

NewExeKind NewExeKindOf(ByteView head) {
    if (!IsMz(head)) return NewExeKind::kNone;
    const auto lfanew = head.U32le(L::e_lfanew);
    if (!lfanew) return NewExeKind::kNone;
    // PE is a four-byte signature with two zeros, while the others are two letters.
    if (head.Matches(*lfanew, std::string_view("PE\0\0", 4))) return NewExeKind::kPe;
    if (head.Matches(*lfanew, "NE")) return NewExeKind::kNe;
    if (head.Matches(*lfanew, "LE")) return NewExeKind::kLe;
    if (head.Matches(*lfanew, "LX")) return NewExeKind::kLx;
    return NewExeKind::kNone;
}

std::expected<PeImage, PeError> ParsePe(ByteView head, std::uint64_t file_size,
                                        PeStrictness strictness) {
    if (!IsMz(head)) return std::unexpected(PeError::kNoMzSignature);
    const auto lfanew = head.U32le(L::e_lfanew);
    // Checked before the signature is compared, so that an offset outside the given bytes is
    // reported differently from a wrong signature.
    if (!lfanew || *lfanew > limits::kMaxPeHeaderOffset || !head.Fits(*lfanew, L::kSignatureSize))
        return std::unexpected(PeError::kHeaderOffsetOutside);
    if (!head.Matches(*lfanew, std::string_view("PE\0\0", 4)))
        return std::unexpected(PeError::kNoPeSignature);

    PeImage image;
    image.file_size = file_size;
    image.pe_offset = *lfanew;
    Cursor file_header(head, *lfanew + L::kSignatureSize);
    image.machine = file_header.U16le();
    image.number_of_sections = file_header.U16le();
    file_header.Skip(12); // time stamp, symbol table offset and count
    image.size_of_optional_header = file_header.U16le();
    image.characteristics = file_header.U16le();
    // One check covers all the reads above: 8 bytes of fields and 12 skipped make up the 20-byte
    // file header.
    if (!file_header.ok()) return std::unexpected(PeError::kFileHeaderTruncated);

    const std::uint64_t optional_at = file_header.position();
    if (auto read = ReadOptionalHeader(head, optional_at, image); !read)
        return std::unexpected(read.error());
    // The table follows the optional header's stated size, not the minimum size, since the
    // directories lie in between.
    image.section_table_offset = optional_at + image.size_of_optional_header;
    if (auto read = ReadSections(head, image, strictness); !read)
        return std::unexpected(read.error());
    // ReadSections has already compared raw data with the file size; the image_end test here also
    // catches a section table that ends past it.
    if (strictness == PeStrictness::kStrict &&
        (image.file_alignment == 0 || image.section_alignment == 0 || image.size_of_image == 0 ||
         image.image_end > file_size))
        return std::unexpected(PeError::kSectionOutsideFile);
    // Has to come last, as the conversion uses the sections, the header size and the file size.
    image.entry_point_offset = RvaToFileOffset(image, image.entry_point_rva);
    return image;
}

// Sections are searched in table order and the first one that maps the address decides. For a
// section at 0x1000 with 0x3000 virtual bytes, 0x200 raw bytes and raw pointer 0x400, RVA 0x1010
// gives 0x410, while 0x1300 gives nothing.
std::optional<std::uint64_t> RvaToFileOffset(const PeImage& image, std::uint64_t rva) {
    for (const PeSection& section : image.sections) {
        const std::uint64_t start = section.virtual_address;
        const std::uint64_t mapped =
            std::max<std::uint64_t>(section.virtual_size, section.size_of_raw_data);
        // Testing rva < start first keeps the subtraction from wrapping.
        if (rva < start || rva - start >= mapped) continue;
        const std::uint64_t delta = rva - start;
        // Past the raw data the loader fills zeros: no file byte backs the address.
        if (delta >= section.size_of_raw_data) return std::nullopt;
        const std::uint64_t offset = RawStart(image, section) + delta;
        if (offset >= image.file_size) return std::nullopt;
        return offset;
    }
    // Headers are mapped at the image base unchanged, so here the RVA is the file offset.
    if (rva < image.size_of_headers && rva < image.file_size) return rva;
    return std::nullopt;
}

std::optional<DosImage> ParseDos(ByteView head, std::uint64_t file_size) {
    if (!IsMz(head)) return std::nullopt;
    const auto header = head.Sub(0, L::kDosHeaderSize);
    if (!header) return std::nullopt;
    DosImage dos;
    // The header size is stored in 16-byte paragraphs.
    dos.header_size = std::uint64_t{*header->U16le(L::e_cparhdr)} * 16;
    const std::uint64_t pages = *header->U16le(L::e_cp);
    const std::uint64_t last = *header->U16le(L::e_cblp);
    dos.image_end = pages * 512;
    // The page count includes the last, partly used page. With 3 pages and 100 bytes in the last,
    // the end is 1,536 - 412 = 1,124; a last value of 0 means a full page.
    if (pages != 0 && last != 0 && last < 512) dos.image_end -= 512 - last;
    // CS:IP is relative to the load image; real mode addresses wrap at 1 MiB.
    const std::uint64_t linear =
        (std::uint64_t{*header->U16le(L::e_cs)} * 16 + *header->U16le(L::e_ip)) % 0x100000;
    const std::uint64_t entry = dos.header_size + linear;
    // An entry outside the file leaves the field empty, but the other DOS values are still
    // returned.
    if (entry < file_size) dos.entry_offset = entry;
    return dos;
}

} // namespace oxa::classify
