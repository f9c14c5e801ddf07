// The item decoder of ACE 1.x archives: stored data and the ACE 1.0 method (LZ77 over a
// 1 MiB sliding dictionary, literals, lengths and distances Huffman-coded, the code tables
// sent in blocks).
//
// Bit stream. The packed data is a sequence of 32-bit little-endian words whose bits are
// consumed from the most significant end. The reader keeps them left-aligned in a 64-bit
// accumulator; bits past the end of the data read as zero, and consuming any of them marks
// the item as truncated (a real stream never does, so a truncated item ends early instead
// of decoding zeros up to its declared size).
//
// Symbols. A block starts with two code tables (main: 283 symbols, length: 256 symbols)
// and a 15-bit symbol count; a count of 0 means 65,536 (the count is a 16-bit value that
// wraps). Main symbols below 256 are literals. 260 + k carries a new distance: k <= 1 is the
// distance itself, otherwise k - 1 more bits plus 2^(k-1). It enters a ring of four remembered
// distances. 256 + k reuses the k-th newest remembered distance and moves it to the front.
// A match copies (length symbol + 2..4) bytes from distance + 1 bytes back; the extra is larger
// for far distances, and for the two oldest remembered ones.
//
// Output. The decoder produces an item in chunks of at most 1,789 symbols' worth of bytes
// (a last match may pass the chunk by up to 258 bytes), straight into the dictionary ring,
// and copies each chunk out to the caller. A match that would pass the item's declared size
// marks the item as damaged: the archiver never writes one. So does a main symbol of length
// 0: only the entries an incomplete code does not reach hold one, and decoding through them
// would produce bytes without reading any.
//
// Solid archives keep the dictionary from item to item (stored items are entered into it
// too); otherwise every item starts writing at dictionary position 0.
#pragma once

#include "ace/code_tables.h"
#include "core/packed_input.h"
#include "oxa/platform/large_memory.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>

namespace oxa::unp::ace {

// The largest dictionary the method defines for ACE 1.x items (parameter bits + 10).
inline constexpr unsigned kDictionaryBits = 20;
inline constexpr std::uint32_t kDictionarySize = 1u << kDictionaryBits;

using unp::PackedInput;
using unp::SpanInput;

enum class Method : std::uint8_t { kStored = 0, kLz = 1 };

enum class DecodeError {
    kDictionaryTooLarge, // the item asks for more than kDictionaryBits
    kUnknownMethod,      // neither stored nor the ACE 1.0 method
    kBadTable,           // code lengths that do not form a usable code
    kTruncated,          // the packed data ended before the item did
    kOverrun,            // a match runs past the item's declared size
};

const char* Describe(DecodeError error);

struct ItemStart {
    std::uint8_t method = 0;          // as stored in the file header
    std::uint8_t dictionaryBits = 10; // (method parameter & 15) + 10
    std::uint32_t unpackedSize = 0;
    bool solid = false; // the archive is solid: keep the dictionary from the previous item
};

// Reads bits most-significant first from 32-bit little-endian words.
class BitReader {
  public:
    void Reset(PackedInput* input);
    // Guarantees at least 32 buffered bits (zeros past the end of the data).
    void Fill() {
        if (count_ <= 32) Refill();
    }
    // Top n bits of the window, 1 <= n <= 32; call Fill() first.
    std::uint32_t Peek(unsigned n) const { return static_cast<std::uint32_t>(bits_ >> (64 - n)); }
    void Consume(unsigned n) {
        bits_ <<= n;
        count_ -= static_cast<int>(n);
    }
    std::uint32_t Take(unsigned n) {
        Fill();
        const std::uint32_t v = Peek(n);
        Consume(n);
        return v;
    }
    // True once a consumed bit lay past the end of the data.
    bool Overread() const { return count_ < padBits_; }

  private:
    void Refill();
    std::uint32_t NextWord();

    PackedInput* input_ = nullptr;
    std::uint64_t bits_ = 0;
    int count_ = 0;   // valid bits in bits_, zero padding included
    int padBits_ = 0; // padding bits appended after the data ended
    std::array<std::byte, 4096> buffer_{};
    std::size_t at_ = 0;
    std::size_t end_ = 0;
    bool ended_ = false;
};

class Decoder {
  public:
    Decoder();

    // Prepares an item. The dictionary position goes back to 0 unless the archive is solid
    // and an item has been prepared before. An item refused here leaves the state as it was.
    // `input` must outlive the item's Read calls.
    [[nodiscard]] std::expected<void, DecodeError> StartItem(const ItemStart& item,
                                                             PackedInput& input);

    // Produces the item's next bytes into `out`: min(out.size(), bytes left) of them unless
    // the data is damaged. Answers 0 once the item is complete.
    [[nodiscard]] std::expected<std::size_t, DecodeError> Read(std::span<std::byte> out);

    // A new pass over the archive: the next item starts at dictionary position 0 as the
    // first one did.
    void Rewind() { prepared_ = false; }

  private:
    struct Table {
        std::array<std::uint16_t, kTableEntries> symbols{};
        // Code length of each symbol, sized one past the last symbol the table reads.
        std::array<std::uint8_t, kMainSymbols> lengths{};
        // symbol | length << 9, rebuilt after each table read for one lookup per symbol.
        std::array<std::uint16_t, kTableEntries> fast{};
    };

    std::expected<std::size_t, DecodeError> ReadStored(std::span<std::byte> out);
    // Makes the ring hold at least `needed` bytes from position 0, keeping what it holds.
    void Reserve(std::uint32_t needed);
    [[nodiscard]] std::byte* Ring() const { return small_ ? small_.get() : dictionary_.data(); }
    std::expected<void, DecodeError> DecodeChunk();
    bool ReadLengths(Table& table, unsigned maxLast);
    bool ReadTables();
    void CopyMatch(std::uint32_t back, std::uint32_t length);
    void CopyOut(std::span<std::byte> out);

    // The ring plus slack, so that a fast copy may run a few bytes past a match and restore them.
    // Zero-filled; its pages are mapped as they are touched, so a small item does not pay
    // for the whole megabyte.
    platform::LargeBlock dictionary_;
    // Before any item needs the whole ring: its first `held_` bytes (a power of two of at most
    // kSmallRing) on the heap, plus slack. Until the decoder has written past them the ring's
    // other bytes were never written, so they read as zero; positions and distances are still
    // those of the 1 MiB ring, which a corrupt distance reaches as it would the whole one.
    std::unique_ptr<std::byte[]> small_;
    std::uint32_t held_ = 0;
    std::uint32_t position_ = 0;

    BitReader bits_;
    PackedInput* input_ = nullptr;
    Method method_ = Method::kStored;
    Table main_;
    Table length_;
    std::array<std::uint8_t, kPreSymbols> preLengths_{};
    SortScratch scratch_;
    std::uint32_t blockSize_ = 0; // 16 bits: a block read as 0 holds 65,536 symbols
    std::array<std::uint32_t, 4> distances_{};
    unsigned newest_ = 0;

    std::uint32_t left_ = 0;         // bytes of the item not yet decoded
    std::uint32_t pendingStart_ = 0; // decoded bytes not yet handed out
    std::uint32_t pendingCount_ = 0;
    bool prepared_ = false; // an item has been prepared since construction
    bool failed_ = false;
    DecodeError error_ = DecodeError::kTruncated;
};

} // namespace oxa::unp::ace
