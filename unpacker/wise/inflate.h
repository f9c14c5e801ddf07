// The raw deflate decoder of Wise installers (RFC 1951 blocks, no zlib or gzip wrapper).
//
// Valid streams decode exactly as zlib decodes them. Malformed streams follow rules of their
// own, which decide whether an installer's item passes its CRC and where the next item is
// looked for, so zlib cannot stand in for this decoder:
// - a block of type 3 is passed over (no bits read) and decoding goes on;
// - every dynamic code must be complete: a single distance code of length 1, or none, is
//   refused, although RFC 1951 allows both;
// - input is pulled one byte at a time as bits are needed; past the end of the input the
//   bytes read as 0 and the end-of-input flag is set: a symbol taken with the flag set stops
//   decoding, extra bits and stored bytes do not look at it;
// - after an error the block headers that follow are still read (a dynamic block still reads
//   its code lengths) until a final block or the end of input, but nothing more is put out,
//   and the last partial window is never put out after an error or an input that ran out
//   inside a symbol.
// The status word records why decoding stopped; output leaves in whole 32 KiB windows and a
// last partial one.
//
// Two departures, both from places where the old decoder read memory it did not own: the
// window starts zeroed (a distance reaching before the first byte copies zeros), and a
// dynamic block announcing more than 286 literal/length codes is refused (kTooManyLiterals).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace oxa::unp::wise {

// Status word. The first three replace the whole word; the others are set into bits 15 and
// 2-6, keeping bit 14.
enum Status : std::uint16_t {
    kInputRanOut = 0x4000,  // inside a symbol or a dynamic block's code lengths
    kBadSymbol = 0x8000,    // literal/length above 285, or distance above 29
    kStoredLength = 0x8020, // stored block: length and complement disagree
    kCodeLengthsIncomplete = 0x8024,
    kLiteralsIncomplete = 0x8028,
    kDistancesIncomplete = 0x802C,
    kCodeLengthsOverfull = 0x8034, // the last symbol found no place
    kLiteralsOverfull = 0x8038,
    kDistancesOverfull = 0x803C,
    kTooManyLiterals = 0x8040, // HLIT 287 or 288
};

[[nodiscard]] constexpr bool IsError(std::uint16_t status) {
    return (status & 0x8000) != 0;
}
[[nodiscard]] constexpr bool IsStopped(std::uint16_t status) {
    return (status & 0xC000) != 0;
}

inline constexpr std::size_t kWindowSize = 32 * 1024;

// The packed bytes, in pieces: each call hands the next piece; an empty one ends the input.
class InflateInput {
  public:
    virtual ~InflateInput() = default;
    virtual std::span<const std::byte> Next() = 0;
};

// Receives the output: every full window, then the last partial one. Answering false stops
// decoding at once (a budget's refusal); Poll is called every few thousand blocks that put
// out nothing, for the same reason.
class InflateOutput {
  public:
    virtual ~InflateOutput() = default;
    virtual bool Put(std::span<const std::byte> bytes) = 0;
    virtual bool Poll() { return true; }
};

struct InflateResult {
    std::uint16_t status = 0;
    std::uint64_t consumed = 0; // input bytes the decoder fetched (past-the-end ones not counted)
    bool aborted = false;       // the output asked to stop
};

struct InflateOptions {
    // End at the first error instead of reading the block headers after it. Nothing more is
    // put out either way; only where decoding stops differs. A caller that refuses the stream
    // on any error anyway (the installer reader) saves reading the rest of the input, which a
    // run of blocks that never sets the final bit would otherwise take.
    bool stopAtError = false;
};

// A decoder kept for streams decoded one after another (an installer's search tries hundreds
// of offsets): its window and code trees are made once. Each Run decodes exactly as Inflate
// does; nothing of an earlier stream shows through.
class Inflater {
  public:
    Inflater();
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    InflateResult Run(InflateInput& input, InflateOutput& output, InflateOptions options = {});

    struct State;

  private:
    std::unique_ptr<State> state_;
};

// One stream with a decoder of its own.
InflateResult Inflate(InflateInput& input, InflateOutput& output, InflateOptions options = {});

// Input from one span, handed out in pieces of at most `piece` bytes (1: every refill edge is
// crossed).
class SpanInflateInput final : public InflateInput {
  public:
    explicit SpanInflateInput(std::span<const std::byte> bytes, std::size_t piece = SIZE_MAX)
        : rest_(bytes), piece_(piece) {}
    std::span<const std::byte> Next() override {
        const auto out = rest_.first(std::min(piece_, rest_.size()));
        rest_ = rest_.subspan(out.size());
        return out;
    }

  private:
    std::span<const std::byte> rest_;
    std::size_t piece_;
};

} // namespace oxa::unp::wise
