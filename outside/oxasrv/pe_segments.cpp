// oxasrv: the executable segments of an object (PE headers and sections, the DOS entry
// point) and the address questions the scanners ask about them.
//
// WorkWindow3 receives the sections' raw bytes one after the other in table order, each cut
// to what still fits; RangeSegZ answers where section s landed. ObjectWindow3 receives the
// bytes from the DOS entry point of a DOS executable (MZ CS:IP, a .COM file's start) and
// holds zeros for every other object (the checksum bases' default head8 relies on that).
#include "object_source.h"
#include "oxa/classify/object_class.h"
#include "oxasrv_common.h"
#include "pe_records.h"

#include <algorithm>

using namespace oxa::records;
using namespace oxa::oxasrv;
using oxa::standin::ReadObject;
namespace cls = oxa::classify;

namespace {

constexpr std::size_t kPeHeaderBytes = sizeof(TScanWork::PEHeaders);
constexpr std::size_t kSizeAt = offsetof(TScanWork, Area3);
constexpr std::size_t kPlacementAt = kSizeAt + 8;
constexpr std::size_t kOptionalAt = 24; // signature and file header
static_assert(8 + 8 * OXA_SECTION_TABLE_ENTRIES <= sizeof(TScanWork::Area3));

unsigned char* Bytes(TScanWork& work) {
    return reinterpret_cast<unsigned char*>(&work);
}
const unsigned char* Bytes(const TScanWork& work) {
    return reinterpret_cast<const unsigned char*>(&work);
}

uint32_t SectionCount(const TScanWork& work) {
    const uint16_t count = Load<uint16_t>(work.PEHeaders + OXA_PE_NUMBER_OF_SECTIONS);
    return std::min<uint32_t>(count, OXA_SECTION_TABLE_ENTRIES);
}

void SetPlacement(TScanWork& work, uint32_t index, uint32_t offset, uint32_t length) {
    Store(Bytes(work) + kPlacementAt + 8 * index, offset);
    Store(Bytes(work) + kPlacementAt + 8 * index + 4, length);
}

cls::ByteView HeadOf(const TScanObject& object) {
    const auto length = std::clamp<int32_t>(GetHeadLength(object), 0, OXA_WINDOW_SIZE);
    return cls::ByteView::Of(object.ObjectWindow1, static_cast<std::size_t>(length));
}

std::optional<cls::PeImage> ImageOf(const TScanObject& object) {
    auto image = cls::ParsePe(
        HeadOf(object), static_cast<std::uint64_t>(std::max<int64_t>(GetFileSize(object), 0)));
    if (!image) return std::nullopt;
    return std::move(*image);
}

} // namespace

namespace oxa::oxasrv {

void SetPeRecords(const TScanObject& object, TScanWork& work, const cls::PeImage* image) {
    std::memset(work.PEHeaders, 0, kPeHeaderBytes);
    Store(Bytes(work) + kSizeAt, GetFileSize(object));
    if (!image) return;
    const cls::ByteView head = HeadOf(object);
    const std::size_t headers =
        std::min<std::size_t>(kPeHeaderBytes, kOptionalAt + image->size_of_optional_header);
    const cls::ByteView from = head.Clamp(image->pe_offset, headers);
    std::memcpy(work.PEHeaders, from.span().data(), from.size());
    // The count the scanners read is the number of entries really copied.
    const auto count = static_cast<uint16_t>(
        std::min<std::size_t>(image->sections.size(), OXA_SECTION_TABLE_ENTRIES));
    Store(work.PEHeaders + OXA_PE_NUMBER_OF_SECTIONS, count);
    const cls::ByteView table =
        head.Clamp(image->section_table_offset, std::size_t{OXA_SECTION_HEADER_SIZE} * count);
    std::memcpy(work.SectionTable, table.span().data(), table.size());
}

cls::PeImage PeFromWork(const TScanWork& work) {
    cls::PeImage image;
    image.file_size =
        static_cast<std::uint64_t>(std::max<int64_t>(Load<int64_t>(Bytes(work) + kSizeAt), 0));
    image.magic = Load<uint16_t>(work.PEHeaders + kOptionalAt);
    image.is64 = image.magic == 0x20B;
    image.size_of_headers = Load<uint32_t>(work.PEHeaders + kOptionalAt + 60);
    image.file_alignment = Load<uint32_t>(work.PEHeaders + kOptionalAt + 36);
    const uint32_t count = SectionCount(work);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = work.SectionTable + OXA_SECTION_HEADER_SIZE * i;
        cls::PeSection section;
        std::memcpy(section.name.data(), entry, 8);
        section.virtual_size = Load<uint32_t>(entry + OXA_SECTION_VIRTUAL_SIZE);
        section.virtual_address = Load<uint32_t>(entry + OXA_SECTION_VIRTUAL_ADDRESS);
        section.size_of_raw_data = Load<uint32_t>(entry + OXA_SECTION_SIZE_OF_RAW_DATA);
        section.pointer_to_raw_data = Load<uint32_t>(entry + 20);
        image.sections.push_back(section);
    }
    return image;
}

} // namespace oxa::oxasrv

OXA_EXPORT bool CollectPE(TScanObject* object, TScanWork* work) {
    try {
        if (!object || !work) return false;
        const auto image = ImageOf(*object);
        SetPeRecords(*object, *work, image ? &*image : nullptr);
        return image.has_value();
    } catch (...) {
        return false;
    }
}

OXA_EXPORT bool CollectPESegs(int32_t, TScanObject* object, TScanWork* work) {
    try {
        if (!object || !work) return false;
        const auto image = ImageOf(*object);
        SetPeRecords(*object, *work, image ? &*image : nullptr);
        if (!image) return false;
        uint32_t used = 0;
        uint32_t index = 0;
        for (const cls::PeSection& section : image->sections) {
            if (index == OXA_SECTION_TABLE_ENTRIES) break;
            const uint32_t room = OXA_WINDOW_SIZE - used;
            const uint32_t want = std::min(section.size_of_raw_data, room);
            int32_t n = want == 0 ? 0
                                  : ReadObject(*object, section.pointer_to_raw_data,
                                               work->WorkWindow3 + used, want);
            n = std::max(n, 0);
            SetPlacement(*work, index++, used, static_cast<uint32_t>(n));
            used += static_cast<uint32_t>(n);
        }
        return true;
    } catch (...) {
        return false;
    }
}

OXA_EXPORT bool CollectDOSSegs(TScanObject* object, TScanWork*) {
    try {
        if (!object) return false;
        const auto size = static_cast<std::uint64_t>(std::max<int64_t>(GetFileSize(*object), 0));
        const std::string extension = NameExtension(*object);
        const auto found = cls::ClassifyObject({HeadOf(*object), size, extension});
        int32_t n = 0;
        if (found.is_dos_exe && found.entry_offset && !found.is_pe)
            n = ReadObject(*object, static_cast<int64_t>(*found.entry_offset),
                           object->ObjectWindow3, OXA_WINDOW_SIZE);
        n = std::max(n, 0);
        std::memset(object->ObjectWindow3 + n, 0, OXA_WINDOW_SIZE - static_cast<std::size_t>(n));
        return n > 0;
    } catch (...) {
        return false;
    }
}

OXA_EXPORT bool CollectNESegs(TScanObject*, TScanWork*) {
    return false;
}

OXA_EXPORT bool RangeSegZ(TScanObject*, TScanWork* work, int32_t section, uint32_t* offset,
                          uint32_t* length) {
    try {
        if (!work || !offset || !length || section < 1 ||
            static_cast<uint32_t>(section) > SectionCount(*work))
            return false;
        const std::size_t at = kPlacementAt + 8 * static_cast<std::size_t>(section - 1);
        const auto start = Load<uint32_t>(Bytes(*work) + at);
        const auto count = Load<uint32_t>(Bytes(*work) + at + 4);
        if (start > OXA_WINDOW_SIZE || OXA_WINDOW_SIZE - start < count) return false;
        *offset = start;
        *length = count;
        return true;
    } catch (...) {
        return false;
    }
}

OXA_EXPORT uint32_t RangeSegE(TScanWork* work) {
    return work ? std::min<uint32_t>(GetWindow1Length(*work), OXA_WINDOW_SIZE) : 0;
}

OXA_EXPORT int32_t PE32_RVA2Phys(uint32_t rva, TScanWork* work) {
    try {
        if (!work) return -1;
        const auto offset = cls::RvaToFileOffset(PeFromWork(*work), rva);
        return offset && *offset <= INT32_MAX ? static_cast<int32_t>(*offset) : -1;
    } catch (...) {
        return -1;
    }
}

OXA_EXPORT int32_t PE64_RVA2Phys(uint32_t rva, TScanWork* work) {
    return PE32_RVA2Phys(rva, work);
}

OXA_EXPORT bool IsRVA32(uint32_t rva, TScanWork* work) {
    try {
        if (!work) return false;
        for (const cls::PeSection& s : PeFromWork(*work).sections) {
            const std::uint64_t mapped = std::max(s.virtual_size, s.size_of_raw_data);
            if (rva >= s.virtual_address && rva - s.virtual_address < mapped) return true;
        }
        return false;
    } catch (...) {
        return false;
    }
}
