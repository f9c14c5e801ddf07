// oxasrv: object windows, class flags and container types.
#include "oxasrv_common.h"

using namespace oxa::records;
using namespace oxa::oxasrv;

// Reads the object's first 131,072 bytes into ObjectWindow1..2; class flags stay clear.
OXA_EXPORT bool CollectGLOBALSegs(int32_t /*handle*/, TScanObject* object, TScanWork* /*work*/) {
    try {
        if (!object) return false;
        const int32_t n = oxa::standin::ReadObject(*object, 0, object->ObjectWindow1, kWindows12);
        if (n < 0) return false;
        SetHeadLength(*object, n);
        SetWindow2Length(*object, n > OXA_WINDOW_SIZE ? n - OXA_WINDOW_SIZE : 0);
        return true;
    } catch (...) {
        return false;
    }
}

OXA_EXPORT int32_t ReadFileBuffer(TScanObject* object, int64_t offset, void* buffer,
                                  uint32_t length) {
    try {
        return object ? oxa::standin::ReadObject(*object, offset, buffer, length) : -1;
    } catch (...) {
        return -1;
    }
}

// Classification and collection: nothing is recognised yet.
OXA_EXPORT bool CollectPE(TScanObject*, TScanWork*) {
    return false;
}

OXA_EXPORT bool CollectDOSSegs(TScanObject*, TScanWork*) {
    return false;
}

OXA_EXPORT bool CollectPESegs(int32_t, TScanObject*, TScanWork*) {
    return false;
}

OXA_EXPORT bool CollectNESegs(TScanObject*, TScanWork*) {
    return false;
}

OXA_EXPORT bool IsDOC(TScanObject*, TScanWork*) {
    return false;
}

OXA_EXPORT bool IsTXT(TScanObject*, TScanWork*) {
    return false;
}

OXA_EXPORT bool IsEXE(TScanObject*, TScanWork*) {
    return false;
}

OXA_EXPORT bool IsMedia(TScanObject*, TScanWork*) {
    return false;
}

OXA_EXPORT bool IsNE(TScanObject*, TScanWork*) {
    return false;
}

OXA_EXPORT bool IsLE(TScanObject*, TScanWork*) {
    return false;
}

OXA_EXPORT bool IsWin64(TScanObject*, TScanWork*) {
    return false;
}

OXA_EXPORT bool IsAnyArchive(TScanObject*, TScanWork*) {
    return false;
}

OXA_EXPORT bool IsRVA32(uint32_t, TScanWork*) {
    return false;
}

OXA_EXPORT int32_t PE32_RVA2Phys(uint32_t, TScanWork*) {
    return -1;
}

OXA_EXPORT int32_t PE64_RVA2Phys(uint32_t, TScanWork*) {
    return -1;
}

OXA_EXPORT bool RangeSegZ(TScanObject*, TScanWork*, int32_t, uint32_t*, uint32_t*) {
    return false;
}

OXA_EXPORT uint32_t RangeSegE(TScanWork*) {
    return 0;
}

OXA_EXPORT uint32_t IsAnyPacker32(TScanObject*, TScanWork*) {
    return 0;
}
