// FUnARCH: the items of archives and installers through the unpacker's families.
#include "archive_families.h"
#include "display_name.h"
#include "scanners.h"
#include "unpacker_binding.h"
#include "unpacker_walk.h"

#include <optional>
#include <string>

namespace oxa::engine {

namespace {

using namespace recursion;

std::optional<unp::FamilyCalls> LookUp(std::string_view prefix) {
    const UnpackerLibrary& unpacker = Unpacker();
    return unp::BindFamily(prefix, [&](const char* name) { return unpacker.Symbol(name); });
}

void WalkArchive(const ScanContext& context, HandleSlot& slot, TScanObject& object) {
    const std::int32_t handle = context.handle;
    const TScanOptions* options = context.options;
    const auto family = FamilyOf(records::GetArchType(object));
    if (!family) return;
    const auto calls = LookUp(family->prefix);
    if (!calls) return;
    WalkScope scope(handle, object);
    if (!scope.entered()) {
        if (scope.nestingRefused()) ReportNestingRefused(handle, slot, object);
        return;
    }
    RepeatGuard repeats;
    {
        const unp::OpenContainer container = OpenSource(*calls, handle, object);
        if (!container) return;
        ItemRecords records(handle);
        if (!records.ok()) return;
        Walk walk{context, slot,           object,
                  records, scope.budget(), std::u16string(ParentName(object)),
                  &repeats};
        const std::u16string decoration =
            DecorationsWanted(options) ? ArchiveDecoration(object, family->shown) : u"";
        unp::ItemWalker items(container);
        WalkItems(walk, items, decoration);
    }
    if (repeats.bomb()) MarkLoopBomb(object);
}

} // namespace

void FUnARCH(const ScanContext& context, TScanObject& object, TScanWork&) {
    try {
        if (HandleSlot* slot = SlotInUse(context.handle)) WalkArchive(context, *slot, object);
    } catch (...) {
        // A failure inside one container ends its walk; the container keeps its own result.
    }
}

} // namespace oxa::engine
