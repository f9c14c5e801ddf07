// The three FilterText forms: the flat buffer cleared 4, 8 or 16 bytes per store.
#include "filter_text.h"
#include "filter_text_core.h"

#include <cstring>
#include <emmintrin.h>
#include <mmintrin.h>
#include <type_traits>

namespace oxa::hal {
namespace {

void ClearTail(uint8_t* buffer, std::size_t from, std::size_t size) {
    for (std::size_t i = from; i < size; ++i)
        buffer[i] = 0;
}

void ClearBy4(uint8_t* buffer, std::size_t size) {
    const uint32_t zero = 0;
    const std::size_t whole = size / 4 * 4;
    for (std::size_t i = 0; i < whole; i += 4)
        std::memcpy(buffer + i, &zero, 4);
    ClearTail(buffer, whole, size);
}

void ClearBy8Mmx(uint8_t* buffer, std::size_t size) {
    const __m64 zero = _mm_setzero_si64();
    const std::size_t whole = size / 8 * 8;
    for (std::size_t i = 0; i < whole; i += 8)
        std::memcpy(buffer + i, &zero, 8);
    _mm_empty();
    ClearTail(buffer, whole, size);
}

void ClearBy16Sse2(uint8_t* buffer, std::size_t size) {
    const __m128i zero = _mm_setzero_si128();
    const std::size_t whole = size / 16 * 16;
    for (std::size_t i = 0; i < whole; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(buffer + i), zero);
    ClearTail(buffer, whole, size);
}

} // namespace

void FilterTextGeneric(uint8_t* flatText, const uint8_t* source, int32_t* lineStart,
                       uint8_t** lines, int32_t* lineCount, int32_t* flatLength,
                       uint32_t sourceLength, int32_t flatCapacity) {
    filter::FilterTextWith(ClearBy4, {flatText, lineStart, lines, lineCount, flatLength}, source,
                           sourceLength, flatCapacity);
}

void FilterTextMmx(uint8_t* flatText, const uint8_t* source, int32_t* lineStart, uint8_t** lines,
                   int32_t* lineCount, int32_t* flatLength, uint32_t sourceLength,
                   int32_t flatCapacity) {
    filter::FilterTextWith(ClearBy8Mmx, {flatText, lineStart, lines, lineCount, flatLength}, source,
                           sourceLength, flatCapacity);
}

void FilterTextSse2(uint8_t* flatText, const uint8_t* source, int32_t* lineStart, uint8_t** lines,
                    int32_t* lineCount, int32_t* flatLength, uint32_t sourceLength,
                    int32_t flatCapacity) {
    filter::FilterTextWith(ClearBy16Sse2, {flatText, lineStart, lines, lineCount, flatLength},
                           source, sourceLength, flatCapacity);
}

// Each form must have exactly the shape of the export the frame routes to it.
static_assert(std::is_same_v<decltype(&FilterTextGeneric), FilterTextFn>);
static_assert(std::is_same_v<decltype(&FilterTextMmx), FilterTextFn>);
static_assert(std::is_same_v<decltype(&FilterTextSse2), FilterTextFn>);

} // namespace oxa::hal
