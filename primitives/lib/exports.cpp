// The nine exports. Six are routed through the dispatch table and consist of one tail call to
// the installed form, which gets the caller's arguments unchanged; CryptBuffer picks its entry
// from the cipher tables by mode; CompareMemMask and AVEPos have one form, called directly.
// No form throws or fails by exception, so nothing needs converting at this boundary.
#pragma GCC visibility push(default)
#include "oxa/oxahal.h"
#pragma GCC visibility pop

#include "cipher.h"
#include "forms_search.h"
#include "library_forms.h"

using oxa::hal::gDispatchTable;

extern "C" {

int32_t FindMemory(const void* buffer, const void* pattern, int32_t bufferLength,
                   int32_t patternLength) {
    return gDispatchTable.findMemory(buffer, pattern, bufferLength, patternLength);
}

void FilterText(uint8_t* flatText, const uint8_t* source, int32_t* lineStart, uint8_t** lines,
                int32_t* lineCount, int32_t* flatLength, uint32_t sourceLength,
                int32_t flatCapacity) {
    gDispatchTable.filterText(flatText, source, lineStart, lines, lineCount, flatLength,
                              sourceLength, flatCapacity);
}

void CRC32Update(uint32_t* state, const void* data, uint32_t length) {
    gDispatchTable.crc32Update(state, data, length);
}

bool CompareMemNew(const void* first, const void* second, uint32_t length) {
    return gDispatchTable.compareMemNew(first, second, length);
}

void ModExp(uint32_t bitCount, const uint8_t* modulus, const uint8_t* exponent, const uint8_t* base,
            uint8_t* result) {
    gDispatchTable.modExp(bitCount, modulus, exponent, base, result);
}

void MoveNew(const void* source, void* destination, int32_t count) {
    gDispatchTable.moveNew(source, destination, count);
}

int32_t CompareMemMask(const void* first, const void* second, uint32_t length, const void* mask) {
    return oxa::hal::CompareMemMaskImpl(first, second, length, mask);
}

int32_t AVEPos(const uint8_t* substring, const uint8_t* string) {
    return oxa::hal::AVEPosImpl(substring, string);
}

void CryptBuffer(const void* source, void* destination, uint32_t count, const void* key,
                 uint32_t mode) {
    oxa::hal::CryptBufferWith(gDispatchTable.cipher, source, destination, count, key, mode);
}

} // extern "C"
