// FUnARCH: the items of archives and installers through the unpacker's families.
#include "display_name.h"
#include "oxa/container_types.hpp"
#include "scanners.h"
#include "unpacker_walk.h"
#include "walk_scope.h"

#include <optional>
#include <string>

namespace oxa::engine {

namespace {

using namespace recursion;

std::optional<unp::FamilyCalls> LookUp(const ScanContext& context, std::string_view prefix) {
    return unp::BindFamily(prefix, [&](const char* name) { return context.UnpackerSymbol(name); });
}

void WalkArchive(const ScanContext& context, TScanObject& object) {
    const ContainerTypeRow* type = ContainerTypeOf(records::GetArchType(object));
    if (type == nullptr || type->family.empty()) return;
    const auto calls = LookUp(context, type->family);
    if (!calls) return;
    WalkScope scope(context, object);
    if (!scope.entered()) {
        if (scope.nestingRefused()) ReportNestingRefused(context, object);
        return;
    }
    RepeatGuard repeats;
    {
        const unp::OpenContainer container = OpenSource(*calls, context.handle, object);
        if (!container) return;
        ChildObject item(context);
        if (!item.ok()) return;
        Walk walk{context, object, item, scope.budget(), std::u16string(ParentName(object)),
                  &repeats};
        const std::u16string decoration =
            DecorationsWanted(context.options) ? ArchiveDecoration(object) : u"";
        unp::ItemWalker items(container);
        WalkItems(walk, items, decoration);
    }
    if (repeats.bomb()) MarkLoopBomb(object);
}

} // namespace

void FUnARCH(const ScanContext& context, TScanObject& object, TScanWork&) {
    try {
        WalkArchive(context, object);
    } catch (...) {
        // A failure inside one container ends its walk; the container keeps its own result.
    }
}

} // namespace oxa::engine
