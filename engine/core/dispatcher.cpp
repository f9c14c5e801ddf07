// The dispatcher: the detection methods in their fixed order, each only while nothing was
// found (the DOS scan and the containers excepted), with a break test after each step; then
// the unpacker layer and, for the top object of a request or of a container item, the
// container walker its type and the options select.
#include "dispatcher.h"

#include "container_choice.h"
#include "dispatch_limits.h"
#include "handle_table.h"
#include "scanners.h"
#include "unpack_layer.h"

namespace oxa::engine {

namespace rec = oxa::records;

void DispatchObject(std::int32_t handle, TScanObject& object, TScanWork& work,
                    const TScanOptions* options, std::int32_t depth) {
    HandleSlot* slot = SlotInUse(handle);
    if (slot == nullptr) return;
    TScanObject& top = *slot->object.load(std::memory_order_acquire);
    rec::SetObjectsScanned(top, rec::GetObjectsScanned(top) + 1);
    const auto stopped = [slot] { return BreakRequested(*slot); };
    const auto clean = [&object] { return object.Detection == 0; };

    if (object.IsDOS != 0) FScanDOS(handle, object, work);
    if (stopped()) return;
    if (clean() && object.IsScript != 0) FScanScript(handle, object);
    if (stopped()) return;
    if (clean() && object.IsPE != 0 && object.IsPE64 == 0 && object.NoWin32Scan == 0)
        FScanWin32(handle, object, work);
    if (stopped()) return;
    if (clean() && object.IsScript == 0 && object.NoDOSScan == 0 && object.IsOLE2 == 0)
        FScanAUTO(handle, object, work);
    if (stopped()) return;
    if (clean() && object.IsOLE2 != 0) FScanOLE2(handle, object, options);
    if (stopped()) return;
    if (clean() && depth < kMaxLayerDepth && rec::GetPackerCode(work) > 0)
        RunUnpackLayer(handle, object, work, options, depth);
    if (stopped()) return;

    // A suspicious object is still opened; an infected one is not.
    if (depth != kContainerDepth || object.Detection > 1 || rec::GetArchType(object) <= 0) return;
    switch (ContainerWalkFor(rec::GetArchType(object), options)) {
    case ContainerWalk::Archive:
        FUnARCH(handle, object, work, options);
        break;
    case ContainerWalk::Embedded:
        FUnMULTI(handle, object, work, options);
        break;
    case ContainerWalk::None:
        break;
    }
}

} // namespace oxa::engine
