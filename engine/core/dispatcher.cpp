// The dispatcher: the scan methods of the table in their fixed order, each only while its gate
// says so, with a break test after each step.
#include "dispatcher.h"

#include "container_choice.h"
#include "dispatch_limits.h"
#include "handle_table.h"
#include "scanners.h"

namespace oxa::engine {

namespace rec = oxa::records;

namespace {

bool Clean(const TScanObject& object) {
    return object.Detection == 0;
}

// A suspicious object is still opened as a container; an infected one is not.
bool WalksContainer(const ScanContext& context, const TScanObject& object, ContainerWalk walk) {
    if (context.depth != kContainerDepth || object.Detection > 1) return false;
    const std::int32_t type = rec::GetArchType(object);
    return type > 0 && ContainerWalkFor(type, context.options) == walk;
}

} // namespace

bool RunsDosScan(const ScanContext&, const TScanObject& object, const TScanWork&) {
    return object.IsDOS != 0;
}

bool RunsScriptScan(const ScanContext&, const TScanObject& object, const TScanWork&) {
    return Clean(object) && object.IsScript != 0;
}

bool RunsWin32Scan(const ScanContext&, const TScanObject& object, const TScanWork&) {
    return Clean(object) && object.IsPE != 0 && object.IsPE64 == 0 && object.NoWin32Scan == 0;
}

bool RunsChecksumScan(const ScanContext&, const TScanObject& object, const TScanWork&) {
    return Clean(object) && object.IsScript == 0 && object.NoDOSScan == 0 && object.IsOLE2 == 0;
}

bool RunsOle2Scan(const ScanContext&, const TScanObject& object, const TScanWork&) {
    return Clean(object) && object.IsOLE2 != 0;
}

bool RunsUnpackLayer(const ScanContext& context, const TScanObject& object, const TScanWork& work) {
    return Clean(object) && context.depth < kMaxLayerDepth && rec::GetPackerCode(work) > 0;
}

bool RunsArchiveWalk(const ScanContext& context, const TScanObject& object, const TScanWork&) {
    return WalksContainer(context, object, ContainerWalk::Archive);
}

bool RunsEmbeddedWalk(const ScanContext& context, const TScanObject& object, const TScanWork&) {
    return WalksContainer(context, object, ContainerWalk::Embedded);
}

ScanContext RequestContext(std::int32_t handle, const TScanOptions* options,
                           std::span<const ScanMethod> methods) {
    return ScanContext{.handle = handle,
                       .options = options,
                       .depth = 1,
                       .methods = methods,
                       .slot = SlotInUse(handle)};
}

DispatchOutcome DispatchObject(const ScanContext& context, TScanObject& object, TScanWork& work) {
    HandleSlot* slot = SlotInUse(context.handle);
    if (slot == nullptr) return DispatchOutcome::Scanned;
    TScanObject& top = *slot->object.load(std::memory_order_acquire);
    rec::SetObjectsScanned(top, rec::GetObjectsScanned(top) + 1);
    for (const ScanMethod& method : context.methods) {
        try {
            if (method.runs(context, object, work)) method.scan(context, object, work);
        } catch (...) {
            return DispatchOutcome::Failed;
        }
        if (BreakRequested(*slot)) break;
    }
    return DispatchOutcome::Scanned;
}

} // namespace oxa::engine
