// Huffman decode tables of the ACE 1.0 method.
//
// A table maps every `width`-bit prefix of the bit stream to a symbol; the symbol's code
// length (looked up separately) says how many of those bits it used. Codes are assigned by
// sorting the lengths into descending order with one particular quicksort and then filling
// the table from the shortest length upwards, so among symbols of equal length the sort's
// order decides which gets the lower code. An encoder that wants its codes decoded must
// assign them in exactly this order, which is why the sort is reproduced here step by step
// instead of using std::sort.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace oxa::unp::ace {

// Symbols 0..255 are literals, 256..259 repeat a remembered distance, 260..282 carry a new
// distance of (symbol - 260) bits.
inline constexpr unsigned kMainSymbols = 283;
inline constexpr unsigned kLengthSymbols = 256;
// Run-length prefix code that transmits the other tables' code lengths.
inline constexpr unsigned kPreSymbols = 16;

inline constexpr unsigned kTableBits = 11;
inline constexpr unsigned kPreTableBits = 7;
inline constexpr unsigned kTableEntries = 1u << kTableBits;

// Scratch arrays of the code assignment: the lengths being sorted and the symbol numbers
// that travel with them, one spare entry for the terminating zero.
struct SortScratch {
    std::array<std::uint8_t, kMainSymbols + 1> frequency{};
    std::array<std::uint16_t, kMainSymbols + 1> symbol{};
};

// Sorts scratch entries left..right (inclusive) into descending frequency order, moving
// each symbol with its frequency. Indices must satisfy 0 <= left <= right <= kMainSymbols.
void SortLengths(SortScratch& scratch, int left, int right);

// Fills table[0 .. 2^width) from lengths[0..last]. Entries the code does not reach keep
// their previous value. When at most one length is non-zero, that symbol's length becomes 1.
// Fails when the lengths oversubscribe the table or one exceeds `width`.
// Requires last < lengths.size(), last <= kMainSymbols - 1, table.size() >= 2^width.
[[nodiscard]] bool MakeCode(unsigned width, unsigned last, std::span<std::uint8_t> lengths,
                            std::span<std::uint16_t> table, SortScratch& scratch);

} // namespace oxa::unp::ace
