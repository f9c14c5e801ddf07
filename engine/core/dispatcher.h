// The dispatcher: runs the scan methods of the context's table on an opened object.
#pragma once

#include "scan_context.h"

namespace oxa::engine {

// Runs the methods of `context.methods` in order on `object` (opened and classified), each
// while its gate says so, with a break test after each; results are left in the object's
// Detection, Curable, Cured and VirusName, and in ObjectsScanned and ContainerScanned of the
// handle's top scan object. No exception leaves it: a method that throws ends the dispatch
// with Failed.
[[nodiscard]] DispatchOutcome DispatchObject(const ScanContext& context, TScanObject& object,
                                             TScanWork& work);

// The context of a request's top object.
[[nodiscard]] ScanContext RequestContext(std::int32_t handle, const TScanOptions* options,
                                         std::span<const ScanMethod> methods);

} // namespace oxa::engine
