// A module library that lacks SaveFunctions: the engine must refuse to hand it the table.
#include "standin_support.h"

extern "C" __attribute__((visibility("default"))) bool CollectGLOBALSegs(int32_t, TScanObject*,
                                                                         TScanWork*) {
    return false;
}
