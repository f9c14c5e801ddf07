// CompareMemNew (three forms) and CompareMemMask.
//
// The generic form walks from the last byte towards the first, a word at a time; the MMX and
// SSE2 forms walk blocks from the start and finish with the bytes that no whole block covers,
// from the end towards the start. No form reads outside the two ranges.
#include "forms_search.h"

#include <cstring>
#include <emmintrin.h>
#include <mmintrin.h>

namespace oxa::hal {
namespace {

std::uint64_t Load64(const std::uint8_t* p) {
    std::uint64_t value;
    std::memcpy(&value, p, 8);
    return value;
}

// Bytes [0, length) compared from the end towards the start.
bool TailEqual(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t length) {
    for (std::uint32_t i = length; i > 0; --i) {
        if (a[i - 1] != b[i - 1]) return false;
    }
    return true;
}

} // namespace

bool CompareMemNewGeneric(const void* first, const void* second, std::uint32_t length) {
    if (length == 0) return false;
    const auto* a = static_cast<const std::uint8_t*>(first);
    const auto* b = static_cast<const std::uint8_t*>(second);
    std::uint32_t rest = length;
    while (rest >= 8) {
        rest -= 8;
        if (Load64(a + rest) != Load64(b + rest)) return false;
    }
    return TailEqual(a, b, rest);
}

bool CompareMemNewMmx(const void* first, const void* second, std::uint32_t length) {
    if (length == 0) return false;
    const auto* a = static_cast<const std::uint8_t*>(first);
    const auto* b = static_cast<const std::uint8_t*>(second);
    const std::uint32_t blocks = length / 8 * 8;
    bool equal = true;
    for (std::uint32_t i = 0; i < blocks && equal; i += 8) {
        __m64 x;
        __m64 y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        // Each block as two 32-bit halves; both halves equal leaves all 64 bits set.
        equal = _mm_cvtm64_si64(_mm_cmpeq_pi32(x, y)) == -1;
    }
    _mm_empty();
    return equal && TailEqual(a + blocks, b + blocks, length - blocks);
}

bool CompareMemNewSse2(const void* first, const void* second, std::uint32_t length) {
    if (length == 0) return false;
    const auto* a = static_cast<const std::uint8_t*>(first);
    const auto* b = static_cast<const std::uint8_t*>(second);
    std::uint32_t i = 0;
    for (; length - i >= 16; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)) != 0xFFFF) return false;
    }
    if (length - i >= 8) {
        const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + i));
        const __m128i y = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + i));
        if ((_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)) & 0xFF) != 0xFF) return false;
        i += 8;
    }
    return TailEqual(a + i, b + i, length - i);
}

std::int32_t CompareMemMaskImpl(const void* first, const void* second, std::uint32_t length,
                                const void* mask) {
    const auto* a = static_cast<const std::uint8_t*>(first);
    const auto* b = static_cast<const std::uint8_t*>(second);
    const auto* bits = static_cast<const std::uint8_t*>(mask);
    std::int32_t answer = 0;
    // Only the ceil(length / 8) mask bytes that cover the length are read.
    for (std::uint32_t base = 0; base < length; base += 8) {
        const std::uint8_t selected = bits[base / 8];
        if (selected == 0) continue;
        const std::uint32_t span = length - base < 8 ? length - base : 8;
        for (std::uint32_t bit = 0; bit < span; ++bit) {
            if ((selected >> bit & 1) == 0) continue;
            if (a[base + bit] != b[base + bit]) return 0;
            answer = 1;
        }
    }
    return answer;
}

} // namespace oxa::hal
