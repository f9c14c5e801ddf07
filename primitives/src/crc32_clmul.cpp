// Two-lane CRC by carry-less multiplication.
//
// Each lane is a plain MSB-first CRC: after the lane bytes m (the state xored into the first
// four) the register equals m(x) * x^32 mod P. Read 16 lane bytes at a time as a 128-bit
// polynomial C (first byte most significant), m(x) = sum C_j * x^(128 * (n - 1 - j)), so the
// running sum can be kept as any 128-bit value congruent to it mod P: advancing it by d bits is
// acc * x^d = H * x^(d + 64) + L * x^d with H, L its 64-bit halves, and each of those is one
// carry-less product with the 32-bit constant x^k mod P, at most 95 bits wide ("folding"). At
// the end acc * x^32 is reduced to 32 bits by two more folds and a Barrett reduction.
//
// The lanes interleave byte by byte, so one byte shuffle per 16 input bytes both separates
// them (even offsets to the low half, odd to the high half) and reverses their order (memory
// order is little-endian, the polynomial wants the first byte highest); one unpack then pairs
// the halves of two shuffled blocks into a 16-byte chunk of each lane. Both lanes advance by
// the same count, so they share every folding constant.
//
// The 128-bit form keeps four chunks per lane in flight (128 input bytes per round) so that the
// multiplier's latency is hidden. The AVX2 form (VPCLMULQDQ on 32-byte registers) holds a chunk
// of each lane in one register: a byte shuffle within its halves and one quadword permutation
// separate 32 input bytes, and one pair of multiplications folds both lanes. The wide form (AVX-512
// with VPCLMULQDQ and VBMI) separates the lanes with one two-table byte permutation per 64 lane
// bytes and folds four chunks per instruction, eight per lane in flight (256 input bytes per
// round). Both finish the last multiple of 32 input bytes with single-chunk folds and hand the
// remaining bytes, fewer than 32, to the table steps of the sliced form.
#include "crc32_two_lane.h"

#include <array>
#include <cstddef>
// GCC 12's AVX-512 headers start some results from a deliberately undefined register, which its
// own -Wuninitialized reports once they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

namespace oxa::hal {
namespace {

constexpr std::uint32_t kPolynomial = 0x04C11DB7;

// x^n mod P.
consteval std::uint64_t XPowMod(unsigned n) {
    std::uint32_t reg = 1;
    for (unsigned i = 0; i < n; ++i) {
        reg = (reg & 0x80000000u) ? (reg << 1) ^ kPolynomial : reg << 1;
    }
    return reg;
}

// floor(x^64 / P), 33 bits. The first division step is implicit: x^64 - x^32 * P leaves the
// polynomial's low part shifted up by 32.
consteval std::uint64_t BarrettMu() {
    std::uint64_t quotient = std::uint64_t{1} << 32;
    std::uint64_t rest = std::uint64_t{kPolynomial} << 32;
    for (int bit = 63; bit >= 32; --bit) {
        if ((rest >> bit) & 1) {
            quotient |= std::uint64_t{1} << (bit - 32);
            rest ^= (std::uint64_t{1} << bit) | (std::uint64_t{kPolynomial} << (bit - 32));
        }
    }
    return quotient;
}

constexpr std::uint64_t kFullPolynomial = (std::uint64_t{1} << 32) | kPolynomial;
static_assert(XPowMod(32) == kPolynomial);
static_assert(BarrettMu() == 0x104D101DFull); // the value published for this polynomial

// Below this many input bytes the table form is faster than setting up the folds.
constexpr std::uint32_t kClmulMinimum = 64;
constexpr std::size_t kPair = 32;         // input bytes that give one chunk of each lane
constexpr std::size_t kRound = 4 * kPair; // four chunks per lane in flight
constexpr std::size_t kWideRound = 8 * kPair;

#define OXA_CLMUL_TARGET __attribute__((target("pclmul,ssse3,sse4.1")))
#define OXA_WIDE_TARGET                                                                            \
    __attribute__((target("pclmul,ssse3,sse4.1,avx2,avx512f,avx512bw,avx512vl,avx512vbmi,"         \
                          "vpclmulqdq")))

#define OXA_AVX2_TARGET __attribute__((target("pclmul,ssse3,sse4.1,avx2,vpclmulqdq")))

struct Chunks {
    __m128i a; // lane A: input bytes 0, 2, ..., 30 as a 128-bit polynomial
    __m128i b; // lane B: input bytes 1, 3, ..., 31
};

// Folding constants for a distance of d bits: high half x^(d + 64), low half x^d. Evaluated
// while compiling (a distance of 1,024 bits takes a thousand steps).
template <unsigned kBits> OXA_CLMUL_TARGET inline __m128i FoldConstants() {
    constexpr std::uint64_t high = XPowMod(kBits + 64);
    constexpr std::uint64_t low = XPowMod(kBits);
    return _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
}

OXA_CLMUL_TARGET inline __m128i Fold(__m128i acc, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(acc, k, 0x11), _mm_clmulepi64_si128(acc, k, 0x00));
}

OXA_CLMUL_TARGET inline Chunks LoadChunks(const std::uint8_t* p) {
    // Low half: the even bytes, last first; high half: the odd bytes, last first.
    const __m128i split = _mm_setr_epi8(14, 12, 10, 8, 6, 4, 2, 0, 15, 13, 11, 9, 7, 5, 3, 1);
    const __m128i first =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), split);
    const __m128i second =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), split);
    return {_mm_unpacklo_epi64(second, first), _mm_unpackhi_epi64(second, first)};
}

// acc * x^32 mod P.
OXA_CLMUL_TARGET inline std::uint32_t Reduce(__m128i acc) {
    constexpr std::uint64_t k64 = XPowMod(64);
    constexpr std::uint64_t k96 = XPowMod(96);
    constexpr std::uint64_t mu = BarrettMu();
    const __m128i k = _mm_set_epi64x(static_cast<long long>(k64), static_cast<long long>(k96));
    const __m128i barrett =
        _mm_set_epi64x(static_cast<long long>(kFullPolynomial), static_cast<long long>(mu));
    // H * x^96 + L * x^32: at most 96 bits.
    const __m128i t =
        _mm_xor_si128(_mm_clmulepi64_si128(acc, k, 0x01), _mm_slli_si128(_mm_move_epi64(acc), 4));
    // Bits 64..95 times x^64, plus bits 0..63: at most 64 bits.
    const __m128i u =
        _mm_xor_si128(_mm_clmulepi64_si128(_mm_srli_si128(t, 8), k, 0x10), _mm_move_epi64(t));
    // u mod P = u - floor(u / P) * P, the quotient by Barrett's method.
    const __m128i q =
        _mm_srli_epi64(_mm_clmulepi64_si128(_mm_srli_epi64(u, 32), barrett, 0x00), 32);
    const __m128i r = _mm_xor_si128(u, _mm_clmulepi64_si128(q, barrett, 0x10));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(r));
}

// Both lanes' accumulators, advanced over whole 32-byte pairs from `offset`, reduced, and the
// fewer than 32 bytes left stepped through the tables.
OXA_CLMUL_TARGET inline std::uint32_t Finish(Chunks acc, const std::uint8_t* bytes,
                                             std::size_t offset, std::uint32_t length) {
    const __m128i k128 = FoldConstants<128>();
    for (; length - offset >= kPair; offset += kPair) {
        const Chunks next = LoadChunks(bytes + offset);
        acc.a = _mm_xor_si128(Fold(acc.a, k128), next.a);
        acc.b = _mm_xor_si128(Fold(acc.b, k128), next.b);
    }
    std::uint32_t a = Reduce(acc.a);
    std::uint32_t b = Reduce(acc.b);
    CRC32ContinueLanes(a, b, bytes, static_cast<std::uint32_t>(offset), length);
    return a ^ b;
}

// The state enters as the first four bytes of each lane.
OXA_CLMUL_TARGET inline __m128i Seed(std::uint32_t state) {
    return _mm_set_epi32(static_cast<int>(state), 0, 0, 0);
}

// Four chunks per lane in flight, then merged into one: chunk i of four is 3 - i chunks older
// than the last.
OXA_CLMUL_TARGET inline std::size_t FoldRounds(Chunks& acc, const std::uint8_t* bytes,
                                               std::size_t offset, std::uint32_t length) {
    Chunks x[4] = {acc, LoadChunks(bytes + offset), LoadChunks(bytes + offset + kPair),
                   LoadChunks(bytes + offset + 2 * kPair)};
    offset += 3 * kPair;
    const __m128i k512 = FoldConstants<512>();
    for (; length - offset >= kRound; offset += kRound) {
        for (std::size_t i = 0; i < 4; ++i) {
            const Chunks next = LoadChunks(bytes + offset + i * kPair);
            x[i].a = _mm_xor_si128(Fold(x[i].a, k512), next.a);
            x[i].b = _mm_xor_si128(Fold(x[i].b, k512), next.b);
        }
    }
    const __m128i k384 = FoldConstants<384>();
    const __m128i k256 = FoldConstants<256>();
    const __m128i k128 = FoldConstants<128>();
    acc.a = _mm_xor_si128(_mm_xor_si128(Fold(x[0].a, k384), Fold(x[1].a, k256)),
                          _mm_xor_si128(Fold(x[2].a, k128), x[3].a));
    acc.b = _mm_xor_si128(_mm_xor_si128(Fold(x[0].b, k384), Fold(x[1].b, k256)),
                          _mm_xor_si128(Fold(x[2].b, k128), x[3].b));
    return offset;
}

OXA_CLMUL_TARGET std::uint32_t Clmul(std::uint32_t state, const std::uint8_t* bytes,
                                     std::uint32_t length) {
    Chunks acc = LoadChunks(bytes);
    acc.a = _mm_xor_si128(acc.a, Seed(state));
    acc.b = _mm_xor_si128(acc.b, Seed(state));
    std::size_t offset = kPair;
    if (length >= 2 * kRound) offset = FoldRounds(acc, bytes, offset, length);
    return Finish(acc, bytes, offset, length);
}

// AVX2 form: one 32-byte register holds a chunk of each lane, lane A in its low half. The byte
// shuffle works within halves, giving quadwords A0-7, B0-7, A8-15, B8-15 (each reversed); one
// quadword permutation puts them in chunk order. Both halves fold with the same constants.
OXA_AVX2_TARGET inline __m256i LoadPair(const std::uint8_t* p) {
    const __m256i split = _mm256_setr_epi8(14, 12, 10, 8, 6, 4, 2, 0, 15, 13, 11, 9, 7, 5, 3, 1, 14,
                                           12, 10, 8, 6, 4, 2, 0, 15, 13, 11, 9, 7, 5, 3, 1);
    const __m256i shuffled =
        _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), split);
    return _mm256_permute4x64_epi64(shuffled, 0x72); // quadwords 2, 0, 3, 1
}

OXA_AVX2_TARGET inline __m256i FoldPair(__m256i acc, __m256i k, __m256i data) {
    return _mm256_xor_si256(_mm256_xor_si256(_mm256_clmulepi64_epi128(acc, k, 0x11),
                                             _mm256_clmulepi64_epi128(acc, k, 0x00)),
                            data);
}

template <unsigned kBits> OXA_AVX2_TARGET inline __m256i PairConstants() {
    return _mm256_broadcastsi128_si256(FoldConstants<kBits>());
}

OXA_AVX2_TARGET std::uint32_t ClmulAvx2(std::uint32_t state, const std::uint8_t* bytes,
                                        std::uint32_t length) {
    const __m256i seed =
        _mm256_set_epi32(static_cast<int>(state), 0, 0, 0, static_cast<int>(state), 0, 0, 0);
    __m256i x[4] = {_mm256_xor_si256(LoadPair(bytes), seed), LoadPair(bytes + kPair),
                    LoadPair(bytes + 2 * kPair), LoadPair(bytes + 3 * kPair)};
    std::size_t offset = kRound;
    const __m256i k512 = PairConstants<512>();
    for (; length - offset >= kRound; offset += kRound) {
        for (std::size_t i = 0; i < 4; ++i)
            x[i] = FoldPair(x[i], k512, LoadPair(bytes + offset + i * kPair));
    }
    const __m256i merged =
        FoldPair(FoldPair(FoldPair(x[0], PairConstants<128>(), x[1]), PairConstants<128>(), x[2]),
                 PairConstants<128>(), x[3]);
    const Chunks acc{_mm256_castsi256_si128(merged), _mm256_extracti128_si256(merged, 1)};
    return Finish(acc, bytes, offset, length);
}

// Wide form: 64 input bytes in each of two registers give 64 bytes of one lane, as four chunks
// in input order, each reversed.
struct WideChunks {
    __m512i a;
    __m512i b;
};

OXA_WIDE_TARGET inline WideChunks LoadWide(const std::uint8_t* p) {
    // Output byte j of chunk c is lane byte 16c + 15 - j, input byte 2 * (16c + 15 - j) (+1 for
    // lane B) of the 128 bytes; bit 6 of an index selects the second register.
    alignas(64) static constexpr auto kIndexA = [] {
        std::array<std::uint8_t, 64> index{};
        for (std::size_t c = 0; c < 4; ++c) {
            for (std::size_t j = 0; j < 16; ++j)
                index[16 * c + j] = static_cast<std::uint8_t>(2 * (16 * c + 15 - j));
        }
        return index;
    }();
    const __m512i indexA = _mm512_load_si512(kIndexA.data());
    const __m512i indexB = _mm512_add_epi8(indexA, _mm512_set1_epi8(1));
    const __m512i lo = _mm512_loadu_si512(p);
    const __m512i hi = _mm512_loadu_si512(p + 64);
    return {_mm512_permutex2var_epi8(lo, indexA, hi), _mm512_permutex2var_epi8(lo, indexB, hi)};
}

OXA_WIDE_TARGET inline __m512i FoldWide(__m512i acc, __m512i k, __m512i data) {
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(acc, k, 0x11),
                                     _mm512_clmulepi64_epi128(acc, k, 0x00), data, 0x96);
}

// Four chunks, the first oldest, folded into one 128-bit accumulator.
OXA_WIDE_TARGET inline __m128i MergeFour(__m512i x) {
    const __m512i k = _mm512_inserti64x4(
        _mm512_castsi256_si512(_mm256_set_m128i(FoldConstants<256>(), FoldConstants<384>())),
        _mm256_set_m128i(_mm_setzero_si128(), FoldConstants<128>()), 1);
    const __m512i folded = _mm512_xor_si512(_mm512_clmulepi64_epi128(x, k, 0x11),
                                            _mm512_clmulepi64_epi128(x, k, 0x00));
    const __m256i halves =
        _mm256_xor_si256(_mm512_castsi512_si256(folded), _mm512_extracti64x4_epi64(folded, 1));
    return _mm_ternarylogic_epi64(_mm256_castsi256_si128(halves),
                                  _mm256_extracti128_si256(halves, 1),
                                  _mm512_extracti32x4_epi32(x, 3), 0x96);
}

OXA_WIDE_TARGET std::uint32_t ClmulWide(std::uint32_t state, const std::uint8_t* bytes,
                                        std::uint32_t length) {
    const __m512i seed = _mm512_maskz_set1_epi32(0x0008, static_cast<int>(state));
    WideChunks x0 = LoadWide(bytes);
    WideChunks x1 = LoadWide(bytes + 4 * kPair);
    x0.a = _mm512_xor_si512(x0.a, seed);
    x0.b = _mm512_xor_si512(x0.b, seed);
    std::size_t offset = kWideRound;
    const __m512i k1024 = _mm512_broadcast_i32x4(FoldConstants<1024>());
    for (; length - offset >= kWideRound; offset += kWideRound) {
        const WideChunks n0 = LoadWide(bytes + offset);
        const WideChunks n1 = LoadWide(bytes + offset + 4 * kPair);
        x0.a = FoldWide(x0.a, k1024, n0.a);
        x0.b = FoldWide(x0.b, k1024, n0.b);
        x1.a = FoldWide(x1.a, k1024, n1.a);
        x1.b = FoldWide(x1.b, k1024, n1.b);
    }
    const __m512i k512 = _mm512_broadcast_i32x4(FoldConstants<512>());
    const Chunks acc{MergeFour(FoldWide(x0.a, k512, x1.a)), MergeFour(FoldWide(x0.b, k512, x1.b))};
    return Finish(acc, bytes, offset, length);
}

} // namespace

void CRC32UpdateClmul(std::uint32_t* state, const void* data, std::uint32_t length) {
    if (length < kClmulMinimum) {
        CRC32UpdateSliced(state, data, length);
        return;
    }
    *state = Clmul(*state, static_cast<const std::uint8_t*>(data), length);
}

void CRC32UpdateClmulAvx2(std::uint32_t* state, const void* data, std::uint32_t length) {
    if (length < kRound) {
        CRC32UpdateClmul(state, data, length);
        return;
    }
    *state = ClmulAvx2(*state, static_cast<const std::uint8_t*>(data), length);
}

void CRC32UpdateClmulWide(std::uint32_t* state, const void* data, std::uint32_t length) {
    if (length < kWideRound) {
        CRC32UpdateClmul(state, data, length);
        return;
    }
    *state = ClmulWide(*state, static_cast<const std::uint8_t*>(data), length);
}

} // namespace oxa::hal
