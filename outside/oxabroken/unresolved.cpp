// A module library that cannot be mapped: it needs a function that no library provides, so
// loading it with immediate binding fails.
#include "standin_support.h"

extern "C" int oxa_standin_missing_function(void);

extern "C" __attribute__((visibility("default"))) void SaveFunctions(const TEngineFunctions*) {
    oxa_standin_missing_function();
}
