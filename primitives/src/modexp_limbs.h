// Unsigned big-number kernels on 64-bit limbs, least significant limb first, for ModExp.
// Lengths are limb counts; callers guarantee that every range holds its length.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace oxa::hal::modexp {

using Limb = std::uint64_t;
inline constexpr std::size_t kLimbBits = 64;
// 1,024-byte numbers.
inline constexpr std::size_t kNumberLimbs = 128;

using Number = std::array<Limb, kNumberLimbs>;
using Product = std::array<Limb, 2 * kNumberLimbs>;

// Number of limbs up to and including the highest non-zero one (0 for zero).
std::size_t SignificantLimbs(std::span<const Limb> value) noexcept;

// -1, 0 or 1 as a <=> b, both n limbs.
int Compare(const Limb* a, const Limb* b, std::size_t n) noexcept;

// r := a - b over n limbs; returns the borrow out. r may alias a.
Limb SubtractN(Limb* r, const Limb* a, const Limb* b, std::size_t n) noexcept;

// r := a + b over n limbs; returns the carry out. r may alias a.
Limb AddN(Limb* r, const Limb* a, const Limb* b, std::size_t n) noexcept;

// r[0..n) += u[0..n) * v; returns the carry limb.
Limb AddMul1(Limb* r, const Limb* u, std::size_t n, Limb v) noexcept;

// r[0..n) -= u[0..n) * v; returns the borrow limb.
Limb SubMul1(Limb* r, const Limb* u, std::size_t n, Limb v) noexcept;

// r[0..2n) := a * b, both n limbs; r overlaps neither.
void Multiply(Limb* r, const Limb* a, const Limb* b, std::size_t n) noexcept;

// r[0..2n) := a * a; r does not overlap a.
void Square(Limb* r, const Limb* a, std::size_t n) noexcept;

// Reduces u[0..un) modulo d[0..dn) in place (d[dn-1] != 0, un >= dn, un <= 2 * kNumberLimbs):
// afterwards u[0..dn) holds the remainder and the rest of u is zero.
void Reduce(Limb* u, std::size_t un, const Limb* d, std::size_t dn) noexcept;

} // namespace oxa::hal::modexp
