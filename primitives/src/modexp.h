// Modular exponentiation on the fixed-size numbers that module container heads are
// enciphered with.
#pragma once

#include <cstddef>
#include <cstdint>

namespace oxa::hal {

// Base, modulus and result are unsigned little-endian numbers of this many bytes.
inline constexpr std::size_t kModExpNumberBytes = 1024;
// Exponents longer than one number cannot be meant; longer bit counts are clamped to this.
inline constexpr std::uint32_t kModExpMaxBitCount = kModExpNumberBytes * 8;

// result := base ^ e mod modulus, where e is formed by exponent bits 0 .. bitCount-1
// (bit i is bit i % 8 of byte i / 8). Reads ceil(min(bitCount, 8192) / 8) exponent bytes.
// All inputs are read before the result is written, so the result may alias any of them.
// Sound answers outside the usual preconditions: no used exponent bit set (bitCount 0
// included) gives 1, a zero modulus gives 0, and a base not below the modulus is reduced.
void ModExpImpl(std::uint32_t bitCount, const std::uint8_t* modulus, const std::uint8_t* exponent,
                const std::uint8_t* base, std::uint8_t* result) noexcept;

} // namespace oxa::hal
