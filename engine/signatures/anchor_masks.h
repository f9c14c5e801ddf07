// The anchor filter's bitmap test of 64 positions at once, in a generic form and AVX2 and
// AVX-512 forms (eight or sixteen bitmap words gathered per instruction), chosen once by the
// processor.
#pragma once

#include <cstddef>
#include <cstdint>

namespace oxa::engine::signatures {

inline constexpr std::size_t kMaskPositions = 64;
inline constexpr std::uint32_t kAnchorBlockFactor = 0x9E3779B1u;
inline constexpr std::uint32_t kAnchorBitFactor = 0x85EBCA6Bu;
// Mixed in first, so that the word 0 (zero runs fill windows) does not land on bit 0 of
// block 0 with all its bits alike, as it would with bare multiplications.
inline constexpr std::uint32_t kAnchorSeed = 0x6A09E667u;

// A word's place in the bitmap: a 32-bit block chosen by one hash's top bits and three bits
// of it chosen by another's. A word passes when all its bits are set, so a chance pass needs
// three set bits in one word: with 32 bitmap bits per anchor about one position in six
// hundred passes, as with 64 bits and two bits per word, in half the memory.
struct BitmapPlace {
    std::uint32_t block;
    std::uint32_t bits;
};
[[nodiscard]] inline BitmapPlace PlaceOf(std::uint32_t word, unsigned blockShift) {
    word ^= kAnchorSeed;
    const std::uint32_t second = word * kAnchorBitFactor;
    return {(word * kAnchorBlockFactor) >> blockShift,
            (1u << (second >> 27)) | (1u << ((second >> 22) & 31)) | (1u << ((second >> 17) & 31))};
}
[[nodiscard]] inline bool PassesBitmap(const std::uint32_t* blocks, std::uint32_t word,
                                       unsigned blockShift) {
    const BitmapPlace place = PlaceOf(word, blockShift);
    return (blocks[place.block] & place.bits) == place.bits;
}

// Bit p of the answer: whether word(at + p), the little-endian 32-bit word at at + p, passes
// `blocks`. kMaskPositions + 3 bytes from `at` are read.
using PassMaskFn = std::uint64_t (*)(const std::uint8_t* at, const std::uint32_t* blocks,
                                     unsigned blockShift);

std::uint64_t PassMaskGeneric(const std::uint8_t* at, const std::uint32_t* blocks,
                              unsigned blockShift);
// Null when the processor lacks AVX2 and BMI2.
PassMaskFn PassMaskAvx2Form();
// Null when the processor lacks AVX-512 (F, BW) and BMI2.
PassMaskFn PassMaskAvx512Form();
// The fastest form the processor runs.
PassMaskFn ChosenPassMask();

} // namespace oxa::engine::signatures
