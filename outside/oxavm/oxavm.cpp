// oxavm stand-in: the x86 emulation module library. The engine calls none of it; this
// version decodes and emulates nothing and says so in every answer (outside/README.md).
#include "standin_support.h"

#define OXA_EXPORT extern "C" __attribute__((visibility("default")))

OXA_EXPORT void SaveFunctions(const TEngineFunctions* table) {
    oxa::standin::gTable.store(table, std::memory_order_release);
}

// 0: the instruction is not known.
OXA_EXPORT int32_t GetCommandSize32(const uint8_t*, int32_t) {
    return 0;
}
OXA_EXPORT int32_t GetCommandSize16(const uint8_t*, int32_t) {
    return 0;
}
// Nothing is vouched for.
OXA_EXPORT bool IsBadCommand(const uint8_t*, int32_t) {
    return true;
}
// -1: emulation impossible.
OXA_EXPORT int32_t ShortEmulCode32(TScanObject*, TScanWork*, uint32_t, uint32_t) {
    return -1;
}
OXA_EXPORT int32_t FullEmulCode32(TScanObject*, TScanWork*, uint32_t, uint32_t) {
    return -1;
}
