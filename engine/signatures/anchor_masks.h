// The anchor filter's bitmap test of 64 positions at once, in a generic form and AVX2 and
// AVX-512 forms (eight or sixteen bitmap words gathered per instruction), chosen once by the
// processor.
#pragma once

#include <cstddef>
#include <cstdint>

namespace oxa::engine::signatures {

inline constexpr std::size_t kMaskPositions = 64;
inline constexpr std::uint32_t kAnchorHashFactor = 0x9E3779B1u;

// Bit p of the answer is bit (word(at + p) * kAnchorHashFactor) >> shift of `bits`, where
// word(x) is the little-endian 32-bit word at x: kMaskPositions + 3 bytes from `at` are read.
using PassMaskFn = std::uint64_t (*)(const std::uint8_t* at, const std::uint64_t* bits,
                                     unsigned shift);

std::uint64_t PassMaskGeneric(const std::uint8_t* at, const std::uint64_t* bits, unsigned shift);
// Null when the processor lacks AVX2 and BMI2.
PassMaskFn PassMaskAvx2Form();
// Null when the processor lacks AVX-512 (F, BW) and BMI2.
PassMaskFn PassMaskAvx512Form();
// The fastest form the processor runs.
PassMaskFn ChosenPassMask();

} // namespace oxa::engine::signatures
