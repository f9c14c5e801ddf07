// Raw deflate streams for the Wise tests: zlib's (the oracle on valid streams) and hand-made
// ones written bit by bit, for the cases no encoder writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace oxa::wisetest {

using Bytes = std::vector<std::byte>;

Bytes ToBytes(std::string_view text);

// zlib's raw deflate (deflateInit2 with window bits -15) at `level` with `strategy`.
Bytes ZlibDeflate(std::span<const std::byte> data, int level = 9, int strategy = 0);

struct ZlibDecoded {
    Bytes bytes;
    std::size_t consumed = 0; // input bytes up to the end of the stream
};
// zlib's raw inflate; nothing unless the stream ends properly.
std::optional<ZlibDecoded> ZlibInflate(std::span<const std::byte> stream);

// Deterministic test data: text-like, random and run-heavy parts.
Bytes SampleData(std::size_t size, std::uint32_t seed);

// Writes a bit stream least significant bit first, as deflate packs it.
class BitWriter {
  public:
    BitWriter& Bits(std::uint32_t value, unsigned count);
    // A Huffman code of `length` bits, sent most significant bit first.
    BitWriter& Code(std::uint32_t code, unsigned length);
    BitWriter& AlignToByte();
    BitWriter& Byte(std::uint8_t value) { return AlignToByte().Bits(value, 8); }
    // RFC 1951's fixed code for a literal/length symbol, and for a distance symbol.
    BitWriter& FixedLiteral(unsigned symbol);
    BitWriter& FixedDistance(unsigned symbol) { return Code(symbol, 5); }
    // A match in a fixed block: length 3..258, distance 1..32768, codes and extra bits.
    BitWriter& FixedMatch(unsigned length, unsigned distance);
    // A block header.
    BitWriter& Header(bool final, unsigned type) { return Bits(final ? 1 : 0, 1).Bits(type, 2); }
    // A whole stored block.
    BitWriter& Stored(bool final, std::span<const std::byte> data);
    [[nodiscard]] Bytes Take();

  private:
    Bytes bytes_;
    std::uint32_t pending_ = 0;
    unsigned count_ = 0;
};

} // namespace oxa::wisetest
