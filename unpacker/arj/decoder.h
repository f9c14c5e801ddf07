// The two ARJ item decoders: methods 1 to 3 (LZ77 over a 26,624-byte window, literals and
// lengths in one Huffman code of 510 symbols, distances in a second one of 17, both sent per
// block with a third code for the code lengths) and method 4 (the same window, lengths and
// distances as unary prefixes plus raw bits, no Huffman codes).
//
// Bit stream. Bits are taken most significant first from bytes in order. The reader keeps
// them left-aligned in a 64-bit accumulator refilled a byte at a time; past the end of the
// item's packed bytes zeros are fed, and consuming any of them marks the item as truncated.
//
// Method 1 to 3 block. 16 bits: the number of symbols in the block (0 means 65,536). Then
// the code-length code (T, 19 symbols), the literal/length code (C, 510 symbols, lengths sent
// through T with three forms of zero runs) and the distance code (P, 17 symbols). A code sent
// with a count of 0 is one fixed symbol that takes no bits. A C symbol below 256 is a
// literal; 256 + k is a match of k + 3 bytes. A P symbol p gives the distance p when p <= 1,
// else 2^(p-1) plus p - 1 raw bits; the match copies from distance + 1 bytes back.
//
// Method 4. A length code: up to 7 prefix bits (1s, ended by a 0) whose count w selects
// w raw bits; the value is (2^w - 1) + raw. 0 is a literal (8 raw bits follow), n > 0 a match
// of n + 2 bytes. Its distance: the same scheme with 9 to 12 prefix-selected raw bits
// (w from 9 to 13, base 2^w - 512).
//
// Codes are canonical (shorter codes first, symbols in order within a length). A C code is
// looked up in one step through a 4,096-entry table for lengths up to 12 bits, the others
// through an 8-bit table; longer codes are rare and decoded canonically bit by bit.
//
// What the archiver never writes is refused as damaged data: code lengths above 16,
// over-subscribed codes, a symbol no code reaches, counts or zero runs past a code's size,
// a distance reaching before the item's first byte or beyond the window, and a match
// running past the item's size.
#pragma once

#include "core/packed_input.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>

namespace oxa::unp::arj {

inline constexpr std::size_t kWindowSize = 26'624;

using unp::PackedInput;
using unp::SpanInput;

// Receives the decoded bytes, a window at a time (and the rest at the end). False stops the
// decoder: the caller has decided the item.
class WindowSink {
  public:
    virtual ~WindowSink() = default;
    virtual bool Take(std::span<const std::byte> bytes) = 0;
    // Asked every kBlocksPerPoll code blocks: damaged data can send a block per symbol, each
    // costing a table build, so a window can take long to fill. False stops the decoder.
    virtual bool Poll() { return true; }
};

inline constexpr std::uint32_t kBlocksPerPoll = 256;

enum class DecodeError {
    kBadCode,      // code lengths that do not form a code, or a symbol no code reaches
    kBadDistance,  // a match reaching before the item's start or beyond the window
    kOverrun,      // a match running past the item's size
    kTruncated,    // the packed data ended before the item did
    kStopped,      // the sink refused more bytes
    kUnknownMethod // not 1 to 4
};

const char* Describe(DecodeError error);

// Reads bits most-significant first; zeros past the end of the data.
class BitReader {
  public:
    void Reset(PackedInput* input);
    // Guarantees at least 32 buffered bits.
    void Fill() {
        if (count_ < 32) Refill();
    }
    // The next n bits without consuming them, 1 <= n <= 32; call Fill() first.
    [[nodiscard]] std::uint32_t Peek(unsigned n) const {
        return static_cast<std::uint32_t>(bits_ >> (64 - n));
    }
    void Consume(unsigned n) {
        bits_ <<= n;
        count_ -= static_cast<int>(n);
    }
    // n bits, 0 <= n <= 32.
    std::uint32_t Take(unsigned n) {
        if (n == 0) return 0;
        Fill();
        const std::uint32_t v = Peek(n);
        Consume(n);
        return v;
    }
    // True once a consumed bit lay past the end of the data.
    [[nodiscard]] bool Overread() const { return count_ < padBits_; }

  private:
    void Refill();

    PackedInput* input_ = nullptr;
    std::uint64_t bits_ = 0;
    int count_ = 0;   // valid bits in bits_, zero padding included
    int padBits_ = 0; // zero bits appended after the data ended
    std::array<std::byte, 16 * 1024> buffer_{};
    std::size_t at_ = 0;
    std::size_t end_ = 0;
    bool ended_ = false;
};

// A canonical Huffman code with a one-step table for codes up to `TableBits`.
template <std::size_t Symbols, unsigned TableBits> class HuffmanCode {
  public:
    static constexpr unsigned kMaxLength = 16;
    // From code lengths (0: unused). False for lengths above 16 or an over-subscribed code.
    bool Build(std::span<const std::uint8_t> lengths);
    // Every lookup answers `symbol` without taking bits.
    void SetFixed(std::uint16_t symbol);
    // The next symbol, or nothing when no code reaches the bits. Needs 16 buffered bits.
    [[nodiscard]] std::expected<std::uint16_t, DecodeError> Decode(BitReader& bits) const {
        const std::uint16_t e = table_[bits.Peek(TableBits)];
        if (e < kLongCode) {
            bits.Consume(e >> kLengthShift);
            return static_cast<std::uint16_t>(e & kSymbolMask);
        }
        return DecodeLong(bits);
    }

  private:
    static constexpr unsigned kLengthShift = 10;
    static constexpr std::uint16_t kSymbolMask = (1u << kLengthShift) - 1;
    static constexpr std::uint16_t kLongCode =
        0xFE00;                                      // the bits start a code longer than the table
    static constexpr std::uint16_t kNoCode = 0xFFFF; // no code starts with the bits
    static_assert(Symbols <= kSymbolMask && TableBits <= 12);

    std::expected<std::uint16_t, DecodeError> DecodeLong(BitReader& bits) const;

    std::array<std::uint16_t, std::size_t{1} << TableBits> table_{};
    std::array<std::uint16_t, kMaxLength + 1> counts_{};
    std::array<std::uint16_t, Symbols> sorted_{}; // symbols by code
};

inline constexpr std::size_t kLiteralLengthSymbols = 510; // NC
inline constexpr std::size_t kDistanceSymbols = 17;       // NP
inline constexpr std::size_t kLengthCodeSymbols = 19;     // NT

class Decoder {
  public:
    Decoder();

    // Decodes one item of `method` (1 to 4) and `unpackedSize` bytes from `input` into `sink`.
    // The packed data is read no further than it needs; it ends at the input's end.
    [[nodiscard]] std::expected<void, DecodeError>
    Decode(std::uint8_t method, std::uint32_t unpackedSize, PackedInput& input, WindowSink& sink);

  private:
    std::expected<void, DecodeError> DecodeHuffman();
    std::expected<void, DecodeError> DecodeFast();
    std::expected<void, DecodeError> ReadBlockCodes();
    std::expected<void, DecodeError> ReadShortLengths(std::size_t count, int special, bool forT);
    std::expected<void, DecodeError> ReadLiteralLengths();
    std::expected<void, DecodeError> CopyMatch(std::uint32_t distance, std::uint32_t length);
    bool Put(std::byte b);
    bool Flush();
    std::expected<void, DecodeError> Finish();

    std::unique_ptr<std::byte[]> window_;
    std::uint32_t r_ = 0;        // window position of the next byte
    std::uint32_t produced_ = 0; // bytes of the item decoded so far
    std::uint32_t size_ = 0;     // the item's unpacked size
    bool stopped_ = false;       // the sink refused more
    WindowSink* sink_ = nullptr;
    BitReader bits_;

    HuffmanCode<kLiteralLengthSymbols, 12> literalLength_;
    HuffmanCode<kDistanceSymbols, 8> distance_;
    HuffmanCode<kLengthCodeSymbols, 8> lengthCode_;
    std::uint32_t blockLeft_ = 0;
    std::uint32_t blocks_ = 0; // code blocks read in this item
};

} // namespace oxa::unp::arj
