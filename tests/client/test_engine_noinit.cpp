// A stand-in library that looks like an engine but lacks AVEInit.
#include "test_engine_record.h"

extern "C" __attribute__((visibility("default"))) int32_t AVEUnLoad(int32_t) {
    return OXA_UNLOAD_DONE;
}
