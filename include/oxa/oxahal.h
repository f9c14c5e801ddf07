/* The nine operations exported by oxahal.so, the scan primitives library.
 * One calling convention on x86-64 (the System V ABI); callers bind by name. */
#ifndef OXA_OXAHAL_H
#define OXA_OXAHAL_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 0-based offset of the first occurrence of the pattern, or -1. */
int32_t FindMemory(const void* buffer, const void* pattern, int32_t bufferLength,
                   int32_t patternLength);

/* Normalises script or macro text into a flat text and up to 499 lines of at most 255
 * characters. Each entry of `lines` addresses a string whose signed 32-bit length lies in
 * the four bytes before it. */
void FilterText(uint8_t* flatText, const uint8_t* source, int32_t* lineStart, uint8_t** lines,
                int32_t* lineCount, int32_t* flatLength, uint32_t sourceLength,
                int32_t flatCapacity);

/* Two-lane check value: updates *state in place with `length` bytes. */
void CRC32Update(uint32_t* state, const void* data, uint32_t length);

/* True when `length` (at least 1) bytes are equal. */
bool CompareMemNew(const void* first, const void* second, uint32_t length);

/* result := base ^ exponent mod modulus on 1,024-byte little-endian numbers; only bits
 * 0 .. bitCount-1 of the exponent count. The result may alias the base. */
void ModExp(uint32_t bitCount, const uint8_t* modulus, const uint8_t* exponent,
            const uint8_t* base, uint8_t* result);

/* Copies `count` bytes; the ranges may overlap. */
void MoveNew(const void* source, void* destination, int32_t count);

/* 1 when every position whose mask bit is set holds equal bytes and at least one bit is
 * set; else 0. */
int32_t CompareMemMask(const void* first, const void* second, uint32_t length, const void* mask);

/* 1-based position of `substring` in `string`, or 0. Both address the first character of a
 * string whose signed 32-bit length lies in the four bytes before it; null is empty. */
int32_t AVEPos(const uint8_t* substring, const uint8_t* string);

/* Element-wise cipher; mode = operation (1..9) << 16 | element width (1, 2, 4, 8). */
void CryptBuffer(const void* source, void* destination, uint32_t count, const void* key,
                 uint32_t mode);

#ifdef __cplusplus
}
#endif

#endif
