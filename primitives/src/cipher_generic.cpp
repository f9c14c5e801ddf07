// Generic cipher forms: one element per step, except XOR and NOT at widths 1 and 2, which
// work on 4-byte groups (the key repeated across the group) before their remaining elements.
#include "cipher.h"
#include "cipher_elements.h"

#include <cstdint>

namespace oxa::hal {
namespace {

using cipher::ElementLoop;
using cipher::Key;

template <class T, CipherOp Op>
constexpr bool kGrouped = sizeof(T) < 4 && (Op == CipherOp::Xor || Op == CipherOp::Not);

template <class T> uint32_t Repeat32(T value) {
    return sizeof(T) == 1 ? 0x01010101u * value : 0x00010001u * value;
}

template <class T, CipherOp Op>
void Generic(const void* source, void* destination, const void* key, uint32_t count) {
    const std::size_t elements = count / sizeof(T);
    if (elements == 0) return;
    const auto* src = static_cast<const std::byte*>(source);
    auto* dst = static_cast<std::byte*>(destination);
    const Key<T> k = cipher::ReadKey<T, Op>(key);
    std::size_t first = 0;
    if constexpr (kGrouped<T, Op>) {
        if (!cipher::PartlyOverlap(src, dst, elements * sizeof(T))) {
            const Key<uint32_t> group{Repeat32(k.value), 0};
            const std::size_t groups = elements * sizeof(T) / 4;
            ElementLoop<uint32_t, Op>(src, dst, 0, groups, group);
            first = groups * 4 / sizeof(T);
        }
    }
    ElementLoop<T, Op>(src, dst, first, elements, k);
}

template <class T> constexpr std::array<CipherFn, kCipherOperationCount> Row() {
    return {&Generic<T, CipherOp::Xor>, &Generic<T, CipherOp::Add>, &Generic<T, CipherOp::Sub>,
            &Generic<T, CipherOp::Rol>, &Generic<T, CipherOp::Ror>, &Generic<T, CipherOp::Neg>,
            &Generic<T, CipherOp::Not>, &Generic<T, CipherOp::Inc>, &Generic<T, CipherOp::Dec>};
}

} // namespace

// Width 8 rotates each element as one 64-bit value by the count mod 64.
const CipherTable kCipherGeneric = {Row<uint8_t>(), Row<uint16_t>(), Row<uint32_t>(),
                                    Row<uint64_t>()};

} // namespace oxa::hal
