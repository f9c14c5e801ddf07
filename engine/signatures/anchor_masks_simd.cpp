// The vector forms. AVX2: a 32-byte load at at + k + 32 * h holds the words of the eight positions
// k + 32 * h + 4 * j; their bitmap blocks are gathered, both bits tested, and the eight
// results spread to bits k + 4 * j of the half's 32 by PDEP. AVX-512 does the same with 64-byte
// loads, sixteen positions per gather (on the processors measured, the faster of the two).
#include "anchor_masks.h"

// GCC 12's AVX-512 intrinsics start their results from an undefined vector and warn about it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>

namespace oxa::engine::signatures {
namespace {

__attribute__((target("avx2,bmi2"))) std::uint64_t
PassMaskAvx2(const std::uint8_t* at, const std::uint32_t* blocks, unsigned blockShift) {
    const auto* words = reinterpret_cast<const int*>(blocks);
    const __m256i blockFactor = _mm256_set1_epi32(static_cast<int>(kAnchorBlockFactor));
    const __m256i bitFactor = _mm256_set1_epi32(static_cast<int>(kAnchorBitFactor));
    const __m128i shiftBy = _mm_cvtsi32_si128(static_cast<int>(blockShift));
    const __m256i low5 = _mm256_set1_epi32(31);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i seed = _mm256_set1_epi32(static_cast<int>(kAnchorSeed));
    std::uint64_t mask = 0;
    for (unsigned half = 0; half < 2; ++half) {
        std::uint64_t part = 0;
        for (unsigned k = 0; k < 4; ++k) {
            const __m256i text = _mm256_xor_si256(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32 * half + k)), seed);
            const __m256i block = _mm256_srl_epi32(_mm256_mullo_epi32(text, blockFactor), shiftBy);
            const __m256i word = _mm256_i32gather_epi32(words, block, 4);
            const __m256i second = _mm256_mullo_epi32(text, bitFactor);
            const __m256i bits = _mm256_or_si256(
                _mm256_or_si256(
                    _mm256_sllv_epi32(one, _mm256_srli_epi32(second, 27)),
                    _mm256_sllv_epi32(one, _mm256_and_si256(_mm256_srli_epi32(second, 22), low5))),
                _mm256_sllv_epi32(one, _mm256_and_si256(_mm256_srli_epi32(second, 17), low5)));
            const __m256i both = _mm256_cmpeq_epi32(_mm256_and_si256(word, bits), bits);
            const auto passed =
                static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(both)));
            part |= _pdep_u64(passed, std::uint64_t{0x11111111} << k);
        }
        mask |= part << (32 * half);
    }
    return mask;
}

__attribute__((target("avx512f,avx512bw,avx512vl,avx2,bmi2"))) std::uint64_t
PassMaskAvx512(const std::uint8_t* at, const std::uint32_t* blocks, unsigned blockShift) {
    const auto* words = reinterpret_cast<const int*>(blocks);
    const __m512i blockFactor = _mm512_set1_epi32(static_cast<int>(kAnchorBlockFactor));
    const __m512i bitFactor = _mm512_set1_epi32(static_cast<int>(kAnchorBitFactor));
    const __m512i shiftBy = _mm512_set1_epi32(static_cast<int>(blockShift));
    const __m512i low5 = _mm512_set1_epi32(31);
    const __m512i one = _mm512_set1_epi32(1);
    const __m512i seed = _mm512_set1_epi32(static_cast<int>(kAnchorSeed));
    std::uint64_t mask = 0;
    for (unsigned k = 0; k < 4; ++k) {
        const __m512i text = _mm512_xor_si512(_mm512_loadu_si512(at + k), seed);
        const __m512i block = _mm512_srlv_epi32(_mm512_mullo_epi32(text, blockFactor), shiftBy);
        const __m512i word = _mm512_i32gather_epi32(block, words, 4);
        const __m512i second = _mm512_mullo_epi32(text, bitFactor);
        const __m512i bits = _mm512_ternarylogic_epi32(
            _mm512_sllv_epi32(one, _mm512_srli_epi32(second, 27)),
            _mm512_sllv_epi32(one, _mm512_and_si512(_mm512_srli_epi32(second, 22), low5)),
            _mm512_sllv_epi32(one, _mm512_and_si512(_mm512_srli_epi32(second, 17), low5)),
            0xFE); // a | b | c
        const unsigned passed = _mm512_cmpeq_epi32_mask(_mm512_and_si512(word, bits), bits);
        mask |= _pdep_u64(passed, std::uint64_t{0x1111111111111111} << k);
    }
    return mask;
}

} // namespace

PassMaskFn PassMaskAvx512Form() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("bmi2"))
        return &PassMaskAvx512;
    return nullptr;
}

PassMaskFn PassMaskAvx2Form() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2")) return &PassMaskAvx2;
    return nullptr;
}

} // namespace oxa::engine::signatures

#pragma GCC diagnostic pop
