// A stand-in engine with AVEInit as its only export: every optional export is missing.
#include "test_engine_record.h"

extern "C" __attribute__((visibility("default"))) int32_t AVEInit(const char*, const char*,
                                                                  intptr_t, TItemCallback,
                                                                  TRegistryCallback, const char*,
                                                                  TEngineInfo* info) {
    info->Version = OXA_ENGINE_VERSION;
    info->RecordCount = 0;
    return kTestEngineHandle;
}
