// oxasrv: the cure operations that change an object's file (outside/README.md has the table).
//
// Each opens the object's file by name (object_file.h), checks every offset it derives
// against the file before touching it, syncs what it changed and answers true only when the
// whole change was made. The PE operations read the headers with the classification
// library's parser; the last section is the last entry of the section table.
#include "object_file.h"
#include "oxa/classify/pe_image.h"
#include "oxasrv_common.h"
#include "oxasrv_exports.h"

#include <array>
#include <cstring>

using namespace oxa::records;
using namespace oxa::oxasrv;
namespace classify = oxa::classify;

namespace {

// The headers must lie in the file's first bytes: the section table of 96 sections ends
// well inside them.
constexpr int64_t kPeHeadBytes = 64 * 1024;
constexpr int64_t kOptionalHeaderAt = 24; // from the PE signature
constexpr int64_t kSizeOfImageAt = kOptionalHeaderAt + 56;
constexpr int64_t kNumberOfSectionsAt = 6;

struct LastSection {
    classify::PeImage image;
    classify::PeSection section;
    int64_t headerAt = 0; // file offset of its 40-byte section header
};

std::optional<LastSection> LastSectionOf(const ObjectFile& file) {
    const std::vector<uint8_t> head = file.Head(kPeHeadBytes);
    auto image = classify::ParsePe(classify::ByteView::Of(head.data(), head.size()),
                                   static_cast<uint64_t>(file.size()));
    if (!image || image->sections.empty()) return std::nullopt;
    LastSection last{*image, image->sections.back(), 0};
    last.headerAt = static_cast<int64_t>(image->section_table_offset) +
                    OXA_SECTION_HEADER_SIZE * static_cast<int64_t>(image->sections.size() - 1);
    return last;
}

bool Put32(ObjectFile& file, int64_t at, uint32_t value) {
    std::array<uint8_t, 4> bytes;
    std::memcpy(bytes.data(), &value, 4);
    return file.Holds(at, 4) && file.Write(at, bytes);
}

bool Put16(ObjectFile& file, int64_t at, uint16_t value) {
    std::array<uint8_t, 2> bytes;
    std::memcpy(bytes.data(), &value, 2);
    return file.Holds(at, 2) && file.Write(at, bytes);
}

template <class Operation> bool Surgery(const char* name, int32_t handle, const TScanObject* object,
                                        Operation&& operation) {
    try {
        JournalCall(name, handle);
        std::optional<ObjectFile> file = ObjectFile::Open(object);
        return file && operation(*file) && file->Sync();
    } catch (...) {
        return false;
    }
}

// VirusEnd: the host's first B bytes come back from offset C, then the file ends at A.
bool RestoreHeadAndCut(ObjectFile& file, int32_t a, int32_t b, int32_t c) {
    if (!file.Holds(0, a) || b < 0 || (b > 0 && !file.Move(c, 0, b))) return false;
    return file.Resize(a);
}

} // namespace

OXA_EXPORT bool VirusEnd(int32_t handle, TScanObject* object, int32_t a, int32_t b, int32_t c) {
    return Surgery("VirusEnd", handle, object,
                   [&](ObjectFile& file) { return RestoreHeadAndCut(file, a, b, c); });
}

// The last A bytes are the host's saved start: they go back to offset 0 and leave the end.
OXA_EXPORT bool VirusCopy(int32_t handle, TScanObject* object, int32_t a) {
    return Surgery("VirusCopy", handle, object, [&](ObjectFile& file) {
        return a > 0 && file.Holds(0, a) && file.Move(file.size() - a, 0, a) &&
               file.Resize(file.size() - a);
    });
}

// The first A bytes are the virus: the rest moves down to offset 0.
OXA_EXPORT bool VirusSdvig(int32_t handle, TScanObject* object, int32_t a) {
    return Surgery("VirusSdvig", handle, object, [&](ObjectFile& file) {
        return a > 0 && file.Holds(0, a) && file.Move(a, 0, file.size() - a) &&
               file.Resize(file.size() - a);
    });
}

// C bytes from offset A to offset B; then, when *value is above 0, the file's length.
OXA_EXPORT bool CopyFileData(int32_t handle, TScanObject* object, int32_t a, int32_t b, int32_t c,
                             const int64_t* value) {
    return Surgery("CopyFileData", handle, object, [&](ObjectFile& file) {
        if (!file.Move(a, b, c)) return false;
        const int64_t length = value != nullptr ? *value : 0;
        return length <= 0 || file.Resize(length);
    });
}

// The last section leaves the file and the section table; the image ends where it began.
OXA_EXPORT bool DelLastPEObject(TScanObject* object, TScanWork*) {
    return Surgery("DelLastPEObject", 0, object, [&](ObjectFile& file) {
        const std::optional<LastSection> last = LastSectionOf(file);
        if (!last) return false;
        const int64_t raw = last->section.pointer_to_raw_data;
        const auto count = static_cast<uint16_t>(last->image.sections.size() - 1);
        const std::array<uint8_t, OXA_SECTION_HEADER_SIZE> zeros{};
        const int64_t pe = last->image.pe_offset;
        return file.Holds(last->headerAt, zeros.size()) && file.Write(last->headerAt, zeros) &&
               Put16(file, pe + kNumberOfSectionsAt, count) &&
               Put32(file, pe + kSizeOfImageAt, last->section.virtual_address) &&
               raw >= static_cast<int64_t>(last->image.size_of_headers) && raw <= file.size() &&
               file.Resize(raw);
    });
}

// The last section keeps A bytes of raw data (the file ends there); C: its SizeOfRawData
// becomes A; D: its VirtualSize becomes B.
OXA_EXPORT bool TruncateLastPEObject(TScanObject* object, TScanWork*, int32_t a, int32_t b, bool c,
                                     bool d) {
    return Surgery("TruncateLastPEObject", 0, object, [&](ObjectFile& file) {
        const std::optional<LastSection> last = LastSectionOf(file);
        if (!last || a < 0) return false;
        const int64_t end = int64_t{last->section.pointer_to_raw_data} + a;
        if (!file.Holds(0, end)) return false;
        if (c && !Put32(file, last->headerAt + OXA_SECTION_SIZE_OF_RAW_DATA, static_cast<uint32_t>(a)))
            return false;
        if (d && !Put32(file, last->headerAt + OXA_SECTION_VIRTUAL_SIZE, static_cast<uint32_t>(b)))
            return false;
        return file.Resize(end);
    });
}

// A = 0: the file ends where the image ends (the last byte of the headers or of any section's
// raw data), which removes an appended body; false when nothing follows the image.
// A = 1: the UInt32 C is written at offset B. Other A: false.
OXA_EXPORT bool DelFVirus(TScanObject* object, TScanWork*, int32_t a, int32_t b, int32_t c) {
    return Surgery("DelFVirus", 0, object, [&](ObjectFile& file) {
        if (a == 1) return Put32(file, b, static_cast<uint32_t>(c));
        if (a != 0) return false;
        const std::optional<LastSection> last = LastSectionOf(file);
        if (!last || !last->image.HasOverlay()) return false;
        return file.Resize(static_cast<int64_t>(last->image.image_end));
    });
}

OXA_EXPORT bool MoveBytes(TScanObject* object, int64_t source, int64_t destination, uint32_t count) {
    return Surgery("MoveBytes", 0, object,
                   [&](ObjectFile& file) { return file.Move(source, destination, count); });
}

OXA_EXPORT bool WriteArrayToFile(TScanObject* object, int64_t offset, const void* data,
                                 uint32_t length) {
    return Surgery("WriteArrayToFile", 0, object, [&](ObjectFile& file) {
        return data != nullptr &&
               file.Write(offset, {static_cast<const uint8_t*>(data), std::size_t{length}});
    });
}

// The registry belongs to the clean-up library's callers; this stand-in changes none.
OXA_EXPORT bool SetKeyValue(int32_t, const char*, const char*, const void*, uint32_t) {
    try {
        JournalCall("SetKeyValue", 0);
    } catch (...) {
    }
    return false;
}

// The UInt32 at window offset A + p, plus B; -1 when it leaves the 65,536-byte window.
OXA_EXPORT int32_t GetOriginalEP(TScanObject*, TScanWork*, uint8_t* area, int32_t a, int32_t b,
                                 int32_t p) {
    const int64_t at = int64_t{a} + p;
    if (area == nullptr || at < 0 || at > OXA_WINDOW_SIZE - 4) return -1;
    uint32_t value;
    std::memcpy(&value, area + at, 4);
    return static_cast<int32_t>(value + static_cast<uint32_t>(b));
}
