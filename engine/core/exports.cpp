// The eight exports of oxamotor.so. No exception leaves the library: each export answers its
// documented failure value instead.
#include "oxa/engine.h"
#include "requests.h"
#include "scanners.h"

using namespace oxa::engine;

extern "C" {

__attribute__((visibility("default"))) int32_t
AVEInit(const char* enginePath, const char* basesPath, intptr_t, TItemCallback itemCallback,
        TRegistryCallback registryCallback, const char*, TEngineInfo* info) {
    try {
        return InitHandle(enginePath, basesPath, itemCallback, registryCallback, info);
    } catch (...) {
        return 0;
    }
}

__attribute__((visibility("default"))) int32_t AVESetOptions(int32_t, int32_t, int32_t, int32_t,
                                                             int32_t, int32_t, int32_t, int32_t) {
    return 0;
}

__attribute__((visibility("default"))) int32_t AVEScanFile(int32_t handle, const char16_t* fileName,
                                                           int32_t action, int32_t,
                                                           const TScanOptions* options,
                                                           char* virusName, TScanResult* result) {
    try {
        return ScanFile(EngineScanMethods(), handle, fileName, action, options, virusName, result);
    } catch (...) {
        return OXA_SCAN_FAILED;
    }
}

__attribute__((visibility("default"))) int32_t AVEScanMemory(int32_t handle, const void* buffer,
                                                             uint32_t size, int32_t,
                                                             const TScanOptions* options,
                                                             char* virusName, TScanResult* result) {
    try {
        return ScanMemory(EngineScanMethods(), handle, buffer, size, options, virusName, result);
    } catch (...) {
        return OXA_SCAN_FAILED;
    }
}

__attribute__((visibility("default"))) int32_t AVEScanRegistry(int32_t handle, int32_t) {
    try {
        ScanRegistry(EngineScanMethods(), handle);
    } catch (...) {
    }
    return 0;
}

__attribute__((visibility("default"))) int32_t AVEBreak(int32_t handle) {
    try {
        BreakHandle(handle);
    } catch (...) {
    }
    return 0;
}

__attribute__((visibility("default"))) int32_t AVEUnLoad(int32_t handle) {
    try {
        return UnloadHandle(handle);
    } catch (...) {
        return OXA_UNLOAD_NOT_IN_USE;
    }
}

__attribute__((visibility("default"))) int32_t AVEVirList(void* user, TVirListCallback callback) {
    try {
        ListDetectionNames(user, callback);
    } catch (...) {
    }
    return 0;
}

} // extern "C"
