// oxasrv: positioned file access for the cure operations.
#include "oxasrv_common.h"

using namespace oxa::records;
using namespace oxa::oxasrv;

// File access and cure operations: refused, and recorded in the journal; the file is never
// changed by this version.
OXA_EXPORT int64_t AVESetFilePointer(TScanObject*, int64_t, int32_t) {
    return -1;
}

OXA_EXPORT int32_t AVEReadFile(TScanObject*, void*, uint32_t) {
    return -1;
}

OXA_EXPORT int32_t AVEWriteFile(TScanObject*, const void*, uint32_t) {
    return -1;
}

OXA_EXPORT bool AVETruncate(TScanObject*) {
    return false;
}

OXA_EXPORT bool AVEFileInit(int32_t, TScanObject*) {
    return false;
}
