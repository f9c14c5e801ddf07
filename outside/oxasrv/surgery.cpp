// oxasrv: the cure operations that change an object.
#include "oxasrv_common.h"

using namespace oxa::records;
using namespace oxa::oxasrv;

// Until the cure operations are built: journal the call, change nothing.
#define OXA_REFUSED_CURE(call, handleExpr)                                                         \
    try {                                                                                          \
        JournalCall(call, handleExpr);                                                             \
    } catch (...) {                                                                                \
    }                                                                                              \
    return false

OXA_EXPORT bool CopyFileData(int32_t handle, TScanObject*, int32_t, int32_t, int32_t,
                             const int64_t*) {
    OXA_REFUSED_CURE("CopyFileData", handle);
}

OXA_EXPORT bool VirusCopy(int32_t handle, TScanObject*, int32_t) {
    OXA_REFUSED_CURE("VirusCopy", handle);
}

OXA_EXPORT bool VirusEnd(int32_t handle, TScanObject*, int32_t, int32_t, int32_t) {
    OXA_REFUSED_CURE("VirusEnd", handle);
}

OXA_EXPORT bool VirusSdvig(int32_t handle, TScanObject*, int32_t) {
    OXA_REFUSED_CURE("VirusSdvig", handle);
}

OXA_EXPORT bool DelLastPEObject(TScanObject*, TScanWork*) {
    OXA_REFUSED_CURE("DelLastPEObject", 0);
}

OXA_EXPORT bool TruncateLastPEObject(TScanObject*, TScanWork*, int32_t, int32_t, bool, bool) {
    OXA_REFUSED_CURE("TruncateLastPEObject", 0);
}

OXA_EXPORT bool DelFVirus(TScanObject*, TScanWork*, int32_t, int32_t, int32_t) {
    OXA_REFUSED_CURE("DelFVirus", 0);
}

OXA_EXPORT bool MoveBytes(TScanObject*, int64_t, int64_t, uint32_t) {
    OXA_REFUSED_CURE("MoveBytes", 0);
}

OXA_EXPORT bool WriteArrayToFile(TScanObject*, int64_t, const void*, uint32_t) {
    OXA_REFUSED_CURE("WriteArrayToFile", 0);
}

OXA_EXPORT bool SetKeyValue(int32_t, const char*, const char*, const void*, uint32_t) {
    OXA_REFUSED_CURE("SetKeyValue", 0);
}

OXA_EXPORT int32_t GetOriginalEP(TScanObject*, TScanWork*, uint8_t*, int32_t, int32_t, int32_t) {
    return -1;
}
