// Mapping library images from memory. Not done yet: every call fails cleanly, which the
// engine treats as a module library that did not load.
#pragma GCC visibility push(default)
#include "oxa/oxamm.h"
#pragma GCC visibility pop

extern "C" {

void* DynamicLoadLibrary(const void* /*image*/, uint32_t /*size*/, uint32_t /*flags*/) {
    return nullptr;
}

void* DynamicGetProcAddress(void* /*module*/, const char* /*name*/) {
    return nullptr;
}

bool DynamicFreeLibrary(void* /*module*/) {
    return false;
}

} // extern "C"
