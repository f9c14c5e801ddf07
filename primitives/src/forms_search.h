// Every form of the search, comparison, copy and position primitives, each callable on its own.
// The forms of one operation have exactly the exported signature, so the library frame can keep
// them as function pointers and install one; all forms of an operation give identical results.
#pragma once

#include "cpu_features.h"
#include "oxa/oxahal.h"

#include <cstdint>
#include <type_traits>

namespace oxa::hal {

using FindMemoryFn = decltype(&::FindMemory);
using CompareMemNewFn = decltype(&::CompareMemNew);
using MoveNewFn = decltype(&::MoveNew);

// Leftmost occurrence of the pattern (Horspool), or -1. A pattern length of 0 answers 0 when
// the buffer length is not negative; negative lengths answer -1.
std::int32_t FindMemoryGeneric(const void* buffer, const void* pattern, std::int32_t bufferLength,
                               std::int32_t patternLength);
std::int32_t FindMemoryMmx(const void* buffer, const void* pattern, std::int32_t bufferLength,
                           std::int32_t patternLength);
std::int32_t FindMemorySse2(const void* buffer, const void* pattern, std::int32_t bufferLength,
                            std::int32_t patternLength);

// True when length (at least 1) bytes are equal.
bool CompareMemNewGeneric(const void* first, const void* second, std::uint32_t length);
bool CompareMemNewMmx(const void* first, const void* second, std::uint32_t length);
bool CompareMemNewSse2(const void* first, const void* second, std::uint32_t length);

// Overlap-tolerant copy; counts <= 0 do nothing.
void MoveNewGeneric(const void* source, void* destination, std::int32_t count);
void MoveNewMmx(const void* source, void* destination, std::int32_t count);
void MoveNewSse2(const void* source, void* destination, std::int32_t count);
// The SSE2 form at 32-byte units; needs AVX2.
void MoveNewAvx2(const void* source, void* destination, std::int32_t count);
// The SSE2 form at the widest unit this processor runs; the library installs it as the SSE2 form.
MoveNewFn MoveNewVector(const CpuFeatures& cpu) noexcept;

// Single-form operations; the frame exports them under the names without "Impl".
std::int32_t CompareMemMaskImpl(const void* first, const void* second, std::uint32_t length,
                                const void* mask);
std::int32_t AVEPosImpl(const std::uint8_t* substring, const std::uint8_t* string);

static_assert(std::is_same_v<decltype(&FindMemoryGeneric), decltype(&::FindMemory)>);
static_assert(std::is_same_v<decltype(&CompareMemNewGeneric), decltype(&::CompareMemNew)>);
static_assert(std::is_same_v<decltype(&MoveNewGeneric), decltype(&::MoveNew)>);
static_assert(std::is_same_v<decltype(&CompareMemMaskImpl), decltype(&::CompareMemMask)>);
static_assert(std::is_same_v<decltype(&AVEPosImpl), decltype(&::AVEPos)>);

} // namespace oxa::hal
