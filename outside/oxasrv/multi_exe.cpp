// oxasrv: executables embedded in executables.
#include "oxasrv_common.h"

using namespace oxa::records;
using namespace oxa::oxasrv;

// Embedded executables: none are found.
OXA_EXPORT void* OPEN_MultiEXE(int32_t, TScanObject*, TScanWork*) {
    return nullptr;
}

OXA_EXPORT int32_t GET_MultiEXE(int32_t, TScanObject*, void*, const char16_t*, int32_t, int64_t*,
                                void**) {
    return 1;
}

OXA_EXPORT void CLOSE_MultiEXE(int32_t, void*) {}
