// An oxahal.so that lacks AVEPos: the engine must refuse to initialise with it. The eight
// names it has do nothing; the engine never calls them once binding failed.
#include "oxa/oxahal.h"

extern "C" {
int32_t FindMemory(const void*, const void*, int32_t, int32_t) {
    return -1;
}
void FilterText(uint8_t*, const uint8_t*, int32_t*, uint8_t**, int32_t*, int32_t*, uint32_t,
                int32_t) {}
void CRC32Update(uint32_t*, const void*, uint32_t) {}
bool CompareMemNew(const void*, const void*, uint32_t) {
    return false;
}
void ModExp(uint32_t, const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*) {}
void MoveNew(const void*, void*, int32_t) {}
int32_t CompareMemMask(const void*, const void*, uint32_t, const void*) {
    return 0;
}
void CryptBuffer(const void*, void*, uint32_t, const void*, uint32_t) {}
}
