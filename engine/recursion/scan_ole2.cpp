// FScanOLE2: the macro text of an OLE2 document against the macro records, its embedded
// streams as items, and the macro cure.
#include "display_name.h"
#include "outside_call.h"
#include "scanners.h"
#include "textscan.h"
#include "unpacker_walk.h"
#include "walk_scope.h"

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

unp::FamilyCalls FamilyOf(const OleCalls& ole) {
    return {ole.open, ole.getFirst, ole.getNext, ole.close};
}

// Normalises the macro text into the handle's text work block and matches it; the result
// lands in `object`.
void ScanMacroText(const ScanContext& context, TScanObject& object, const unp::ItemAnswer& answer) {
    TTextWork* text = context.TextBlock();
    if (text == nullptr || answer.buffer.empty()) return;
    const TFilterText filter = context.Services().FilterText;
    const bool filtered = CallOutsideVoid(
        filter, text->FlatText, reinterpret_cast<const std::uint8_t*>(answer.buffer.data()),
        reinterpret_cast<std::int32_t*>(OXA_FIELD_ADDRESS(*text, TTextWork, LineStart)),
        reinterpret_cast<std::uint8_t**>(OXA_FIELD_ADDRESS(*text, TTextWork, Lines)),
        reinterpret_cast<std::int32_t*>(OXA_FIELD_ADDRESS(*text, TTextWork, LineCount)),
        reinterpret_cast<std::int32_t*>(OXA_FIELD_ADDRESS(*text, TTextWork, FlatLength)),
        static_cast<std::uint32_t>(answer.buffer.size()), kTextCapacity);
    if (filtered) FScanMacro(context, object);
}

bool IsMacroSource(const std::optional<unp::ItemAnswer>& answer) {
    return answer && answer->code == OXA_UNP_ITEM && answer->tempPath.starts_with(kMacroSourceMark);
}

bool WantsEmbeddedItems(const TScanOptions* options) {
    if (options == nullptr) return false;
    const auto types = static_cast<std::uint32_t>(records::GetContainerTypes(*options));
    return (types & OXA_CONTAINER_OLE2_ITEMS) != 0;
}

// After OLE_Clear: reads the document again; true when its macro text still matches.
bool StillDetected(const ScanContext& context, const unp::FamilyCalls& calls,
                   const TScanObject& document, TScanObject& scratch) {
    const unp::OpenContainer container = OpenSource(calls, context.handle, document);
    if (!container) return true; // cannot tell: not reported cured
    unp::ItemWalker items(container);
    const auto first = items.Next();
    if (!IsMacroSource(first)) return false;
    std::memset(&scratch, 0, sizeof scratch);
    ScanMacroText(context, scratch, *first);
    return scratch.Detection == kInfected;
}

void CureMacros(const ScanContext& context, const OleCalls& ole, TScanObject& document,
                ChildObject& scratch) {
    const auto clear = ole.clear;
    if (clear == nullptr) return;
    const std::int32_t handle = context.handle;
    CloseScanObject(document);
    const std::int32_t offset = records::GetArchOffset(document);
    std::int32_t answer = -1;
    if (document.InMemory != 0)
        answer = clear(handle, records::GetFileHandle(document),
                       static_cast<std::int32_t>(records::GetFileSize(document) & 0xFFFFFFFF),
                       nullptr, offset, kMaxItemSize);
    else
        answer = clear(handle, document.FileName, 0, nullptr, offset, kMaxItemSize);
    if (answer == 0 && scratch.ok() &&
        !StillDetected(context, FamilyOf(ole), document, scratch.object()))
        document.Cured = 1;
}

void ScanDocument(const ScanContext& context, TScanObject& object) {
    const OleCalls ole = context.Ole();
    const unp::FamilyCalls calls = FamilyOf(ole);
    if (!calls.complete()) return;
    WalkScope scope(context, object);
    if (!scope.entered()) {
        if (scope.nestingRefused()) ReportNestingRefused(context, object);
        return;
    }
    ChildObject item(context);
    {
        const unp::OpenContainer container = OpenSource(calls, context.handle, object);
        if (!container || !item.ok()) return;
        unp::ItemWalker items(container);
        const auto first = items.Next();
        if (IsMacroSource(first)) ScanMacroText(context, object, *first);
        if (object.Detection != kInfected && WantsEmbeddedItems(context.options)) {
            Walk walk{context, object, item, scope.budget(), std::u16string(ParentName(object)),
                      nullptr};
            const std::u16string_view decoration =
                DecorationsWanted(context.options) ? kOle2Decoration : std::u16string_view{};
            WalkItems(walk, items, decoration);
        }
    }
    if (object.Detection == kInfected && object.Curable != 0 && object.VMode == 1)
        CureMacros(context, ole, object, item);
}

} // namespace

void FScanOLE2(const ScanContext& context, TScanObject& object, TScanWork&) {
    try {
        ScanDocument(context, object);
    } catch (...) {
        // The document keeps the result reached so far.
    }
}

} // namespace oxa::engine
