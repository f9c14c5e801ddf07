// FUnARCH: the items of archives and installers through the unpacker's families.
#include "archive_families.h"
#include "display_name.h"
#include "scanners.h"
#include "unpacker_binding.h"
#include "unpacker_walk.h"

#include <string>

namespace oxa::engine {

namespace {

using namespace recursion;

FamilyCalls LookUp(std::string_view prefix) {
    const UnpackerLibrary& unpacker = Unpacker();
    const std::string name(prefix);
    FamilyCalls calls;
    calls.open = reinterpret_cast<OxaUnpOpen>(unpacker.Symbol((name + "_Open").c_str()));
    calls.getFirst = reinterpret_cast<OxaUnpGetItem>(unpacker.Symbol((name + "_GetFirst").c_str()));
    calls.getNext = reinterpret_cast<OxaUnpGetItem>(unpacker.Symbol((name + "_GetNext").c_str()));
    calls.close = reinterpret_cast<OxaUnpClose>(unpacker.Symbol((name + "_Close").c_str()));
    return calls;
}

void WalkArchive(std::int32_t handle, HandleSlot& slot, TScanObject& object,
                 const TScanOptions* options) {
    const auto family = FamilyOf(records::GetArchType(object));
    if (!family) return;
    const FamilyCalls calls = LookUp(family->prefix);
    if (!calls.complete()) return;
    WalkScope scope(handle, object);
    if (!scope.entered()) {
        if (scope.nestingRefused()) ReportNestingRefused(handle, slot, object);
        return;
    }
    RepeatGuard repeats;
    {
        OpenContainer container(calls, handle, object);
        if (container.get() == 0) return;
        ItemRecords records(handle);
        if (!records.ok()) return;
        Walk walk{handle,
                  slot,
                  object,
                  options,
                  records,
                  scope.budget(),
                  std::u16string(ParentName(object)),
                  &repeats};
        const std::u16string decoration =
            DecorationsWanted(options) ? ArchiveDecoration(object, family->shown) : u"";
        NameBuffers names;
        WalkItems(walk, calls, container.get(), names,
                  NextItem(calls.getFirst, container.get(), names), decoration);
    }
    if (repeats.bomb()) MarkLoopBomb(object);
}

} // namespace

void FUnARCH(std::int32_t handle, TScanObject& object, TScanWork&, const TScanOptions* options) {
    try {
        if (HandleSlot* slot = SlotInUse(handle)) WalkArchive(handle, *slot, object, options);
    } catch (...) {
        // A failure inside one container ends its walk; the container keeps its own result.
    }
}

} // namespace oxa::engine
