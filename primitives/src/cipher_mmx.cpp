// MMX cipher forms (XOR, ADD, SUB, INC, DEC at widths 1, 2, 4): 8-byte blocks with the key
// repeated across the block (INC and DEC add or subtract a block of ones) using the packed
// byte, word or doubleword add and subtract, then the remaining whole elements one by one.
#include "cipher.h"
#include "cipher_elements.h"

#include <cstdint>
#include <cstring>
#include <mmintrin.h>

namespace oxa::hal {
namespace {

using cipher::ElementLoop;
using cipher::Key;

template <class T> __m64 Broadcast(T value) {
    if constexpr (sizeof(T) == 1) return _mm_set1_pi8(static_cast<char>(value));
    if constexpr (sizeof(T) == 2) return _mm_set1_pi16(static_cast<short>(value));
    if constexpr (sizeof(T) == 4) return _mm_set1_pi32(static_cast<int>(value));
}

template <class T> __m64 PackedAdd(__m64 a, __m64 b) {
    if constexpr (sizeof(T) == 1) return _mm_add_pi8(a, b);
    if constexpr (sizeof(T) == 2) return _mm_add_pi16(a, b);
    if constexpr (sizeof(T) == 4) return _mm_add_pi32(a, b);
}

template <class T> __m64 PackedSub(__m64 a, __m64 b) {
    if constexpr (sizeof(T) == 1) return _mm_sub_pi8(a, b);
    if constexpr (sizeof(T) == 2) return _mm_sub_pi16(a, b);
    if constexpr (sizeof(T) == 4) return _mm_sub_pi32(a, b);
}

template <class T, CipherOp Op> __m64 ApplyBlock(__m64 x, __m64 key) {
    if constexpr (Op == CipherOp::Xor) return _mm_xor_si64(x, key);
    if constexpr (Op == CipherOp::Add || Op == CipherOp::Inc) return PackedAdd<T>(x, key);
    if constexpr (Op == CipherOp::Sub || Op == CipherOp::Dec) return PackedSub<T>(x, key);
}

template <class T, CipherOp Op>
void Mmx(const void* source, void* destination, const void* key, uint32_t count) {
    const std::size_t elements = count / sizeof(T);
    if (elements == 0) return;
    const auto* src = static_cast<const std::byte*>(source);
    auto* dst = static_cast<std::byte*>(destination);
    const Key<T> k = cipher::ReadKey<T, Op>(key);
    std::size_t first = 0;
    if (!cipher::PartlyOverlap(src, dst, elements * sizeof(T))) {
        constexpr bool kUnit = Op == CipherOp::Inc || Op == CipherOp::Dec;
        const __m64 block = Broadcast<T>(kUnit ? T{1} : k.value);
        const std::size_t blocks = elements * sizeof(T) / 8;
        for (std::size_t b = 0; b < blocks; ++b) {
            __m64 x;
            std::memcpy(&x, src + 8 * b, 8);
            x = ApplyBlock<T, Op>(x, block);
            std::memcpy(dst + 8 * b, &x, 8);
        }
        _mm_empty();
        first = blocks * 8 / sizeof(T);
    }
    ElementLoop<T, Op>(src, dst, first, elements, k);
}

template <class T> constexpr std::array<CipherFn, kCipherOperationCount> Row() {
    return {&Mmx<T, CipherOp::Xor>,
            &Mmx<T, CipherOp::Add>,
            &Mmx<T, CipherOp::Sub>,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            &Mmx<T, CipherOp::Inc>,
            &Mmx<T, CipherOp::Dec>};
}

} // namespace

const CipherTable kCipherMmx = {Row<uint8_t>(), Row<uint16_t>(), Row<uint32_t>(), {}};

} // namespace oxa::hal
