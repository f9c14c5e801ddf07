// FScanOLE2: the macro text of an OLE2 document against the macro records, its embedded
// streams as items, and the macro cure.
#include "display_name.h"
#include "outside_call.h"
#include "scan_object.h"
#include "scanners.h"
#include "service_table.h"
#include "textscan.h"
#include "unpacker_binding.h"
#include "unpacker_walk.h"

#include <optional>
#include <string>

namespace oxa::engine {

namespace {

using namespace recursion;

// The family marks its first item, the document's macro source text, with this character in
// the temporary-path buffer (Word 6/95 macro text, marked 1, is not matched).
constexpr char16_t kMacroSourceMark = u'\u0002';
constexpr std::int32_t kTextCapacity = OXA_TEXT_FLAT_SIZE;
constexpr std::uint8_t kInfected = 2;

unp::FamilyCalls OleCalls() {
    const UnpackerLibrary& unpacker = Unpacker();
    return {reinterpret_cast<OxaUnpOpen>(unpacker.oleOpen),
            reinterpret_cast<OxaUnpGetItem>(unpacker.oleGetFirst),
            reinterpret_cast<OxaUnpGetItem>(unpacker.oleGetNext),
            reinterpret_cast<OxaUnpClose>(unpacker.oleClose)};
}

// Normalises the macro text into the handle's text work block and matches it; the result
// lands in `object`.
void ScanMacroText(std::int32_t handle, HandleSlot& slot, TScanObject& object,
                   const unp::ItemAnswer& answer) {
    TTextWork* text = slot.text;
    if (text == nullptr || answer.buffer.empty()) return;
    const TFilterText filter = Services().FilterText;
    const bool filtered = CallOutsideVoid(
        filter, text->FlatText, reinterpret_cast<const std::uint8_t*>(answer.buffer.data()),
        reinterpret_cast<std::int32_t*>(OXA_FIELD_ADDRESS(*text, TTextWork, LineStart)),
        reinterpret_cast<std::uint8_t**>(OXA_FIELD_ADDRESS(*text, TTextWork, Lines)),
        reinterpret_cast<std::int32_t*>(OXA_FIELD_ADDRESS(*text, TTextWork, LineCount)),
        reinterpret_cast<std::int32_t*>(OXA_FIELD_ADDRESS(*text, TTextWork, FlatLength)),
        static_cast<std::uint32_t>(answer.buffer.size()), kTextCapacity);
    if (filtered) FScanMacro(handle, object);
}

bool IsMacroSource(const std::optional<unp::ItemAnswer>& answer) {
    return answer && answer->code == OXA_UNP_ITEM && answer->tempPath.starts_with(kMacroSourceMark);
}

bool WantsEmbeddedItems(const TScanOptions* options) {
    if (options == nullptr) return false;
    std::int64_t types = 0;
    std::memcpy(&types,
                reinterpret_cast<const unsigned char*>(options) +
                    offsetof(TScanOptions, ContainerTypes),
                sizeof types);
    return (static_cast<std::uint32_t>(types) & OXA_CONTAINER_OLE2_ITEMS) != 0;
}

// After OLE_Clear: reads the document again; true when its macro text still matches.
bool StillDetected(std::int32_t handle, HandleSlot& slot, const unp::FamilyCalls& calls,
                   const TScanObject& document, TScanObject& scratch) {
    const unp::OpenContainer container = OpenSource(calls, handle, document);
    if (!container) return true; // cannot tell: not reported cured
    unp::ItemWalker items(container);
    const auto first = items.Next();
    if (!IsMacroSource(first)) return false;
    std::memset(&scratch, 0, sizeof scratch);
    ScanMacroText(handle, slot, scratch, *first);
    return scratch.Detection == kInfected;
}

void CureMacros(std::int32_t handle, HandleSlot& slot, const unp::FamilyCalls& calls,
                TScanObject& document, ItemRecords& records) {
    const auto clear = reinterpret_cast<decltype(&::OLE_Clear)>(Unpacker().oleClear);
    if (clear == nullptr) return;
    CloseScanObject(document);
    const std::int32_t offset = records::GetArchOffset(document);
    std::int32_t answer = -1;
    if (document.InMemory != 0)
        answer = clear(handle, records::GetFileHandle(document),
                       static_cast<std::int32_t>(records::GetFileSize(document) & 0xFFFFFFFF),
                       nullptr, offset, kMaxItemSize);
    else
        answer = clear(handle, document.FileName, 0, nullptr, offset, kMaxItemSize);
    if (answer == 0 && records.ok() &&
        !StillDetected(handle, slot, calls, document, records.object()))
        document.Cured = 1;
}

void ScanDocument(const ScanContext& context, HandleSlot& slot, TScanObject& object) {
    const std::int32_t handle = context.handle;
    const TScanOptions* options = context.options;
    const unp::FamilyCalls calls = OleCalls();
    if (!calls.complete()) return;
    WalkScope scope(handle, object);
    if (!scope.entered()) {
        if (scope.nestingRefused()) ReportNestingRefused(handle, slot, object);
        return;
    }
    ItemRecords records(handle);
    {
        const unp::OpenContainer container = OpenSource(calls, handle, object);
        if (!container || !records.ok()) return;
        unp::ItemWalker items(container);
        const auto first = items.Next();
        if (IsMacroSource(first)) ScanMacroText(handle, slot, object, *first);
        if (object.Detection != kInfected && WantsEmbeddedItems(options)) {
            Walk walk{context, slot,           object,
                      records, scope.budget(), std::u16string(ParentName(object)),
                      nullptr};
            const std::u16string_view decoration =
                DecorationsWanted(options) ? kOle2Decoration : std::u16string_view{};
            WalkItems(walk, items, decoration);
        }
    }
    if (object.Detection == kInfected && object.Curable != 0 && object.VMode == 1)
        CureMacros(handle, slot, calls, object, records);
}

} // namespace

void FScanOLE2(const ScanContext& context, TScanObject& object, TScanWork&) {
    try {
        if (HandleSlot* slot = SlotInUse(context.handle)) ScanDocument(context, *slot, object);
    } catch (...) {
        // The document keeps the result reached so far.
    }
}

} // namespace oxa::engine
