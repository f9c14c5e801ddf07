// oxasrv: object windows, class flags, packer code and container type.
//
// CollectGLOBALSegs lays the object out as the scanners expect it:
//   ObjectWindow1  the first 64 KiB (HeadLength bytes valid);
//   ObjectWindow2  the last 64 KiB, right-aligned so that the object's last byte is the
//                  window's last byte (end-of-file probes such as the cpio trailer search look
//                  at a fixed place); Window2Length is 65,536 when the object is larger than
//                  one window, else 0 (the head then covers it);
//   WorkWindow1    64 KiB from the entry point (Window1Length bytes), when there is one;
//   WiseWindow     7,168 bytes from the end of a PE image with an overlay, WiseOffset its
//                  offset (the stub length the Wise probe checks);
// and sets every class flag it owns (a layer's records start as a copy of its parent's).
#include "object_source.h"
#include "oxa/classify/archive_detect.h"
#include "oxa/classify/classify_limits.h"
#include "oxa/classify/object_class.h"
#include "oxasrv_common.h"
#include "pe_records.h"

#include <algorithm>

using namespace oxa::records;
using namespace oxa::oxasrv;
using oxa::standin::ReadObject;
namespace cls = oxa::classify;

namespace oxa::oxasrv {

std::string NameExtension(const TScanObject& object) {
    for (std::size_t field :
         {offsetof(TScanObject, FileName), offsetof(TScanObject, DisplayName)}) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&object) + field;
        std::string extension;
        bool dotSeen = false;
        for (std::size_t i = 0; i < OXA_NAME_CHARS; ++i) {
            const auto c = Load<char16_t>(bytes + 2 * i);
            if (c == 0) break;
            if (c == u'/' || c == u'\\') {
                extension.clear();
                dotSeen = false;
            } else if (c == u'.') {
                extension.clear();
                dotSeen = true;
            } else if (dotSeen) {
                extension.push_back(
                    c < 0x80 ? static_cast<char>(c | (c >= 'A' && c <= 'Z' ? 0x20 : 0)) : '?');
            }
        }
        if (dotSeen) return extension;
        if (Load<char16_t>(bytes) != 0) return {};
    }
    return {};
}

} // namespace oxa::oxasrv

namespace {

// The head and tail windows; false when the object cannot be read.
bool FillHeadAndTail(TScanObject& object, const cls::WindowPlan& plan) {
    const int32_t head = ReadObject(object, 0, object.ObjectWindow1, plan.head_length);
    if (head < 0 || static_cast<uint32_t>(head) != plan.head_length) return false;
    // The tar probe reads 512 bytes and the signature records may look past a short head:
    // what follows the object must not be an older object's bytes.
    std::memset(object.ObjectWindow1 + plan.head_length, 0, OXA_WINDOW_SIZE - plan.head_length);
    uint8_t* tail = object.ObjectWindow2 + plan.tail_position;
    if (plan.tail_offset == 0) {
        std::memcpy(tail, object.ObjectWindow1, plan.tail_length);
    } else {
        const int32_t n =
            ReadObject(object, static_cast<int64_t>(plan.tail_offset), tail, plan.tail_length);
        if (n < 0 || static_cast<uint32_t>(n) != plan.tail_length) return false;
    }
    std::memset(object.ObjectWindow2, 0, plan.tail_position);
    SetHeadLength(object, static_cast<int32_t>(plan.head_length));
    SetWindow2Length(object, static_cast<int32_t>(plan.window2_length));
    return true;
}

void FillEntryWindow(const TScanObject& object, TScanWork& work,
                     std::optional<std::uint64_t> entry) {
    int32_t n = 0;
    if (entry)
        n = ReadObject(object, static_cast<int64_t>(*entry), work.WorkWindow1, OXA_WINDOW_SIZE);
    SetWindow1Length(work, static_cast<uint32_t>(std::max(n, 0)));
}

void FillWiseWindow(const TScanObject& object, TScanWork& work,
                    std::optional<std::uint64_t> wiseOffset) {
    int32_t n = 0;
    if (wiseOffset && *wiseOffset <= INT32_MAX)
        n = ReadObject(object, static_cast<int64_t>(*wiseOffset), work.WiseWindow,
                       sizeof work.WiseWindow);
    n = std::max(n, 0);
    std::memset(work.WiseWindow + n, 0, sizeof work.WiseWindow - static_cast<std::size_t>(n));
    SetWiseOffset(work,
                  wiseOffset && *wiseOffset <= INT32_MAX ? static_cast<int32_t>(*wiseOffset) : 0);
}

void SetClassFlags(TScanObject& object, const cls::ObjectClass& found) {
    object.IsPE = found.is_pe ? 1 : 0;
    object.IsPE64 = found.is_pe64 ? 1 : 0;
    object.IsOLE2 = found.is_ole2 ? 1 : 0;
    object.IsScript = found.is_script ? 1 : 0;
    object.NoDOSScan = found.no_dos_scan ? 1 : 0;
    object.NoWin32Scan = 0;
    SetArchType(object, 0);
    SetArchOffset(object, 0);
}

cls::ByteView HeadOf(const TScanObject& object) {
    const auto length = std::clamp<int32_t>(GetHeadLength(object), 0, OXA_WINDOW_SIZE);
    return cls::ByteView::Of(object.ObjectWindow1, static_cast<std::size_t>(length));
}

} // namespace

OXA_EXPORT uint32_t IsAnyPacker32(TScanObject* object, TScanWork* work);

OXA_EXPORT bool CollectGLOBALSegs(int32_t /*handle*/, TScanObject* object, TScanWork* work) {
    try {
        if (!object || !work) return false;
        const int64_t size = GetFileSize(*object);
        if (size < 0) return false;
        const cls::WindowPlan plan = cls::PlanWindows(static_cast<std::uint64_t>(size));
        if (!FillHeadAndTail(*object, plan)) return false;
        const std::string extension = NameExtension(*object);
        const cls::ObjectClass found =
            cls::ClassifyObject({HeadOf(*object), static_cast<std::uint64_t>(size), extension});
        SetClassFlags(*object, found);
        FillEntryWindow(*object, *work, found.entry_offset);
        FillWiseWindow(*object, *work, found.wise_offset);
        SetPeRecords(*object, *work, found.pe ? &*found.pe : nullptr);
        SetPackerCode(*work, IsAnyPacker32(object, work));
        return true;
    } catch (...) {
        return false;
    }
}

OXA_EXPORT int32_t ReadFileBuffer(TScanObject* object, int64_t offset, void* buffer,
                                  uint32_t length) {
    try {
        return object ? oxa::standin::ReadObject(*object, offset, buffer, length) : -1;
    } catch (...) {
        return -1;
    }
}

OXA_EXPORT bool IsAnyArchive(TScanObject* object, TScanWork* /*work*/) {
    try {
        if (!object || GetFileSize(*object) <= 0) return false;
        const auto match = cls::DetectArchive(ObjectSource(*object));
        if (!match) return false;
        SetArchType(*object, cls::Code(match->type));
        SetArchOffset(*object, static_cast<int32_t>(match->offset));
        return true;
    } catch (...) {
        return false;
    }
}

// Questions about the object already collected: all answered from the head window.
OXA_EXPORT bool IsDOC(TScanObject* object, TScanWork*) {
    try {
        return object && cls::IsDoc(HeadOf(*object));
    } catch (...) {
        return false;
    }
}

OXA_EXPORT bool IsTXT(TScanObject* object, TScanWork*) {
    try {
        return object && cls::IsText(HeadOf(*object));
    } catch (...) {
        return false;
    }
}

OXA_EXPORT bool IsEXE(TScanObject* object, TScanWork*) {
    try {
        if (!object) return false;
        const auto found = cls::ClassifyObject(
            {HeadOf(*object),
             static_cast<std::uint64_t>(std::max<int64_t>(GetFileSize(*object), 0)),
             NameExtension(*object)});
        return found.exe != cls::ExeFormat::kNone;
    } catch (...) {
        return false;
    }
}

OXA_EXPORT bool IsMedia(TScanObject* object, TScanWork*) {
    try {
        return object && cls::IsMedia(HeadOf(*object));
    } catch (...) {
        return false;
    }
}

OXA_EXPORT bool IsNE(TScanObject* object, TScanWork*) {
    try {
        return object && cls::IsNE(HeadOf(*object));
    } catch (...) {
        return false;
    }
}

OXA_EXPORT bool IsLE(TScanObject* object, TScanWork*) {
    try {
        return object && cls::IsLE(HeadOf(*object));
    } catch (...) {
        return false;
    }
}

OXA_EXPORT bool IsWin64(TScanObject* object, TScanWork*) {
    try {
        if (!object) return false;
        const auto image =
            cls::ParsePe(HeadOf(*object), static_cast<std::uint64_t>(GetFileSize(*object)));
        return image && cls::IsWin64(*image);
    } catch (...) {
        return false;
    }
}

// The packer code from the run-time unpackers' probes, in code order (1 ASPACK .. 8 UPX);
// 0 when none claims the object or the unpacker library is not bound.
OXA_EXPORT uint32_t IsAnyPacker32(TScanObject* object, TScanWork* work) {
    try {
        const TEngineFunctions* table = oxa::standin::gTable.load(std::memory_order_acquire);
        if (!table || !object || !work) return 0;
        const TIsPacked probes[] = {table->IsASPACK, table->IsCrypt,        table->IsFSG,
                                    table->IsMew,    table->IsPEDeminisher, table->IsUPack,
                                    table->IsYoda,   table->IsUPX};
        for (uint32_t code = 1; code <= std::size(probes); ++code)
            if (probes[code - 1] && probes[code - 1](object, work)) return code;
        return 0;
    } catch (...) {
        return 0;
    }
}
