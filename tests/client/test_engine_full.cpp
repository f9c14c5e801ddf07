// A stand-in engine with all eight exports that records the arguments it is given and
// answers deterministically, so the binding's calls can be checked field by field.
#include "test_engine_record.h"

#include <cstdlib>
#include <cstring>

namespace {
TestEngineRecord record;
}

extern "C" {

__attribute__((visibility("default"))) TestEngineRecord* OxaTestEngineRecord() {
    return &record;
}

__attribute__((visibility("default"))) int32_t
AVEInit(const char* enginePath, const char* basesPath, intptr_t reserved1, TItemCallback item,
        TRegistryCallback registry, const char* reserved2, TEngineInfo* info) {
    ++record.initCalls;
    record.enginePath = enginePath;
    record.basesPath = basesPath;
    record.errorLog = reserved2;
    record.reserved1 = reserved1;
    record.item = item;
    record.registry = registry;
    if (std::getenv("OXA_TEST_ENGINE_INIT_FAIL")) return 0;
    info->Version = OXA_ENGINE_VERSION;
    info->RecordCount = kTestEngineRecords;
    return kTestEngineHandle;
}

__attribute__((visibility("default"))) int32_t AVESetOptions(int32_t, int32_t, int32_t, int32_t,
                                                             int32_t, int32_t, int32_t, int32_t) {
    return 0;
}

__attribute__((visibility("default"))) int32_t AVEScanFile(int32_t handle, const char16_t* fileName,
                                                           int32_t action, int32_t reserved,
                                                           const TScanOptions* options,
                                                           char* virusName, TScanResult* result) {
    ++record.scanFileCalls;
    record.scanName = fileName;
    record.scanAction = action;
    record.scanReserved = reserved;
    std::memcpy(&record.scanOptions, options, sizeof record.scanOptions);
    std::memset(result, 0, sizeof *result);
    if (handle != kTestEngineHandle) return OXA_SCAN_HANDLE_NOT_IN_USE;
    if (record.item) record.item(handle, kTestItemName, OXA_SCAN_INFECTED, kTestVirusName);
    std::strcpy(virusName, kTestVirusName);
    result->ObjectsScanned = 2;
    result->ContainerScanned = 1;
    result->CureState = OXA_CURE_UNAVAILABLE;
    return OXA_SCAN_INFECTED;
}

__attribute__((visibility("default"))) int32_t
AVEScanMemory(int32_t, const void*, uint32_t, int32_t, const TScanOptions*, char*, TScanResult*) {
    return OXA_SCAN_CLEAN;
}

__attribute__((visibility("default"))) int32_t AVEScanRegistry(int32_t handle, int32_t) {
    ++record.scanRegistryCalls;
    if (record.registry) {
        record.registry(handle, OXA_HIVE_LOCAL_MACHINE, "Software\\Run", nullptr, OXA_SCAN_INFECTED,
                        kTestVirusName);
    }
    return 0;
}

__attribute__((visibility("default"))) int32_t AVEBreak(int32_t handle) {
    ++record.breakCalls;
    record.breakHandle = handle;
    return 0;
}

__attribute__((visibility("default"))) int32_t AVEUnLoad(int32_t handle) {
    ++record.unloadCalls;
    record.unloadHandle = handle;
    return handle == kTestEngineHandle ? OXA_UNLOAD_DONE : OXA_UNLOAD_NOT_IN_USE;
}

__attribute__((visibility("default"))) int32_t AVEVirList(void* user, TVirListCallback callback) {
    ++record.virListCalls;
    for (const char* name : kTestVirList) {
        if (callback(user, name) != 0) break;
    }
    return 0;
}

} // extern "C"
