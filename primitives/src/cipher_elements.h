// Private to the cipher forms: the per-element arithmetic, the key, and the strict
// element-by-element loop that every form uses for its tail and for overlapping ranges.
#pragma once

#include "cipher.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace oxa::hal::cipher {

template <class T> struct Key {
    T value = 0;         // XOR, ADD, SUB: the first sizeof(T) key bytes, little-endian
    unsigned rotate = 0; // ROL, ROR: the first key byte
};

template <class T, CipherOp Op> Key<T> ReadKey(const void* key) {
    Key<T> k;
    if constexpr (Op == CipherOp::Xor || Op == CipherOp::Add || Op == CipherOp::Sub) {
        std::memcpy(&k.value, key, sizeof(T));
    } else if constexpr (Op == CipherOp::Rol || Op == CipherOp::Ror) {
        k.rotate = *static_cast<const uint8_t*>(key);
    }
    return k;
}

template <class T, CipherOp Op> constexpr T Apply(T x, const Key<T>& k) {
    constexpr unsigned kBits = 8 * sizeof(T);
    if constexpr (Op == CipherOp::Xor) return static_cast<T>(x ^ k.value);
    if constexpr (Op == CipherOp::Add) return static_cast<T>(x + k.value);
    if constexpr (Op == CipherOp::Sub) return static_cast<T>(x - k.value);
    if constexpr (Op == CipherOp::Rol) return std::rotl(x, static_cast<int>(k.rotate % kBits));
    if constexpr (Op == CipherOp::Ror) return std::rotr(x, static_cast<int>(k.rotate % kBits));
    if constexpr (Op == CipherOp::Neg) return static_cast<T>(T{0} - x);
    if constexpr (Op == CipherOp::Not) return static_cast<T>(~x);
    if constexpr (Op == CipherOp::Inc) return static_cast<T>(x + 1u);
    if constexpr (Op == CipherOp::Dec) return static_cast<T>(x - 1u);
}

// Elements first..count-1, one at a time, each read after the previous one was written.
template <class T, CipherOp Op>
void ElementLoop(const std::byte* src, std::byte* dst, std::size_t first, std::size_t count,
                 const Key<T>& k) {
    for (std::size_t i = first; i < count; ++i) {
        T x;
        std::memcpy(&x, src + i * sizeof(T), sizeof(T));
        x = Apply<T, Op>(x, k);
        std::memcpy(dst + i * sizeof(T), &x, sizeof(T));
    }
}

// True when the ranges share bytes without being the same range.
inline bool PartlyOverlap(const void* a, const void* b, std::size_t bytes) {
    const auto x = reinterpret_cast<std::uintptr_t>(a);
    const auto y = reinterpret_cast<std::uintptr_t>(b);
    return x != y && x < y + bytes && y < x + bytes;
}

} // namespace oxa::hal::cipher
