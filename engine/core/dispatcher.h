// The dispatcher: runs the detection methods on an opened object.
#pragma once

#include "oxa/engine.h"
#include "oxa/scan_records.h"

#include <cstdint>

namespace oxa::engine {

// Runs the detection methods on `object` (opened and classified); results are left in the
// object's Detection, Curable, Cured and VirusName, and in ObjectsScanned and
// ContainerScanned of the handle's top scan object. `depth` starts at 1.
void DispatchObject(std::int32_t handle, TScanObject& object, TScanWork& work,
                    const TScanOptions* options, std::int32_t depth);

} // namespace oxa::engine
