/*
 * Decode resets all per-item state, runs the loop for the method and finishes with a last flush.
 * Both loops turn bits from the BitReader into literals, which go through Put, and matches, which
 * go through CopyMatch, so window_, r_ and produced_ move together. The window is output buffer
 * and match history at once: when full it is handed to the sink and overwritten from the start.
 * Methods 1 to 3 also rebuild three Huffman codes at each block, in stream order, as the first one
 * decodes the lengths of the second. An error ends the item, and Decode starts the next one
 * afresh.
 */
#include "arj/decoder.h"

#include "oxa/bytes/endian.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace oxa::unp::arj {

namespace {

constexpr std::uint32_t kLiterals = 256;
constexpr std::uint32_t kMinMatch = 3;
// C symbols at or above this are matches of (symbol - kMatchBase) bytes.
constexpr std::uint32_t kMatchBase = kLiterals - kMinMatch;
// Width of the count, and of the single symbol sent when that count is 0, for the T and the P code
// alike.
constexpr unsigned kTCountBits = 5;
constexpr unsigned kCCountBits = 9;
constexpr int kTSpecialIndex = 3; // after this many T lengths, 2 bits of zero run follow
// Matches no position: the index it is compared with is at least 1 by then.
constexpr int kNoSpecialIndex = -1;
// Method 4: prefix widths of the length and distance codes.
constexpr unsigned kFastLengthMaxPrefix = 7;
// Each prefix 1 adds a bit to this width: 9 bits with none, 13 with four.
constexpr unsigned kFastDistanceFirstWidth = 9;
constexpr unsigned kFastDistanceMaxPrefix = 4;

} // namespace

const char* Describe(DecodeError error) {
    switch (error) {
    case DecodeError::kBadCode:
        return "invalid code table or symbol";
    case DecodeError::kBadDistance:
        return "match distance outside the data decoded so far";
    case DecodeError::kOverrun:
        return "match runs past the item's size";
    case DecodeError::kTruncated:
        return "packed data truncated";
    case DecodeError::kStopped:
        return "output refused";
    case DecodeError::kUnknownMethod:
        return "unknown compression method";
    }
    // Reached only by a value that is no enumerator.
    return "damaged data";
}

// --- bit reader ---------------------------------------------------------------------------

void BitReader::Reset(PackedInput* input) {
    input_ = input;
    bits_ = 0;
    count_ = 0;
    padBits_ = 0;
    at_ = end_ = 0;
    ended_ = false;
}

// Tops the accumulator up to at least 57 bits. Fill calls it only below 32 bits, which keeps the
// shift by count_ under 64.
void BitReader::Refill() {
    if (end_ - at_ >= 8) {
        // Eight bytes at once; the bits of a byte only partly taken are set again, to the same
        // values, by the next refill.
        const std::uint64_t next = bytes::LoadBe<std::uint64_t>(buffer_.data() + at_);
        // Only whole bytes are counted. With count_ = 20, 44 bits fit, so 5 bytes are taken,
        // count_ becomes 60 and the sixth byte is loaded again next time.
        const int whole = (64 - count_) >> 3;
        bits_ |= next >> count_;
        at_ += static_cast<std::size_t>(whole);
        count_ += whole * 8;
        return;
    }
    while (count_ <= 56) {
        // A short read is no end; only a read of 0 bytes is. ended_ then keeps the input from
        // being asked again.
        if (at_ == end_ && !ended_) {
            at_ = 0;
            end_ = input_ ? input_->Read(buffer_) : 0;
            if (end_ == 0) ended_ = true;
        }
        std::uint64_t byte = 0;
        if (at_ < end_) {
            byte = static_cast<std::uint8_t>(buffer_[at_++]);
        } else {
            // Padding counts as valid bits in count_ too, so Overread sees count_ drop below
            // padBits_ as soon as one padding bit is consumed.
            padBits_ += 8;
        }
        bits_ |= byte << (56 - count_);
        count_ += 8;
    }
}

// --- Huffman codes ------------------------------------------------------------------------

template <std::size_t Symbols, unsigned TableBits>
bool HuffmanCode<Symbols, TableBits>::Build(std::span<const std::uint8_t> lengths) {
    // On false the counts are already new while the table still holds the previous code, so the
    // object must not be used for decoding until a later Build or SetFixed succeeds.
    counts_.fill(0);
    for (std::uint8_t length : lengths) {
        if (length > kMaxLength) return false;
        ++counts_[length];
    }
    counts_[0] = 0;
    // Lengths {1, 2, 2} leave 1, then 0: a full code. {1, 1, 1} gives 2 - 3 = -1 and is refused. A
    // remainder above 0 is accepted as an incomplete code, whose unused bit patterns fail only
    // when met.
    int left = 1; // code space left at each length
    for (unsigned length = 1; length <= kMaxLength; ++length) {
        left = 2 * left - counts_[length];
        if (left < 0) return false; // over-subscribed
    }
    // offsets[n] is where symbols of length n start in sorted_. The step for length 16 writes
    // index 17, hence the two extra elements.
    std::array<std::uint16_t, kMaxLength + 2> offsets{};
    for (unsigned length = 1; length <= kMaxLength; ++length)
        offsets[length + 1] = static_cast<std::uint16_t>(offsets[length] + counts_[length]);
    for (std::size_t s = 0; s < lengths.size(); ++s) {
        if (lengths[s] != 0) sorted_[offsets[lengths[s]]++] = static_cast<std::uint16_t>(s);
    }
    // Canonical codes: within a length, consecutive values in symbol order; each length
    // starts at the previous length's next code, doubled.
    table_.fill(kNoCode);
    std::uint32_t code = 0;
    std::size_t index = 0;
    for (unsigned length = 1; length <= kMaxLength; ++length) {
        for (unsigned n = 0; n < counts_[length]; ++n, ++code, ++index) {
            if (length <= TableBits) {
                const unsigned shift = TableBits - length;
                const auto entry =
                    static_cast<std::uint16_t>(length << kLengthShift | sorted_[index]);
                // A short code owns every slot that begins with it. In an 8-bit table the 2-bit
                // code 10 has shift 6 and fills the 64 slots 128 to 191.
                std::fill_n(table_.begin() + (code << shift), std::size_t{1} << shift, entry);
            } else {
                // Longer codes with the same leading bits share one slot: with 12 table bits, the
                // four 14-bit codes of a prefix write the same marker.
                table_[code >> (length - TableBits)] = kLongCode;
            }
        }
        code <<= 1;
    }
    return true;
}

template <std::size_t Symbols, unsigned TableBits>
void HuffmanCode<Symbols, TableBits>::SetFixed(std::uint16_t symbol) {
    // The bare symbol is an entry with length 0, so Decode consumes nothing. A symbol out of
    // range, such as 25 for the 19-symbol code, is no error here: it gives kBadCode at the first
    // lookup, and none if the block never uses this code.
    counts_.fill(0);
    table_.fill(symbol < Symbols ? symbol : kNoCode);
}

template <std::size_t Symbols, unsigned TableBits>
std::expected<std::uint16_t, DecodeError>
HuffmanCode<Symbols, TableBits>::DecodeLong(BitReader& bits) const {
    if (table_[bits.Peek(TableBits)] == kNoCode) return std::unexpected(DecodeError::kBadCode);
    const std::uint32_t window = bits.Peek(kMaxLength);
    std::uint32_t first = 0;
    std::uint32_t index = 0;
    for (unsigned length = 1; length <= kMaxLength; ++length) {
        const std::uint32_t code = window >> (kMaxLength - length);
        if (code - first < counts_[length]) {
            bits.Consume(length);
            return sorted_[index + code - first];
        }
        index += counts_[length];
        first = (first + counts_[length]) << 1;
    }
    return std::unexpected(DecodeError::kBadCode); // an incomplete code's unused end
}

// The member templates are defined in this source file only, so a size used from another one must
// be listed here to link.
template class HuffmanCode<kLiteralLengthSymbols, 12>;
template class HuffmanCode<kDistanceSymbols, 8>;
template class HuffmanCode<kLengthCodeSymbols, 8>;

// --- decoder ------------------------------------------------------------------------------

Decoder::Decoder() = default;

std::expected<void, DecodeError> Decoder::Decode(std::uint8_t method, std::uint32_t unpackedSize,
                                                 PackedInput& input, WindowSink& sink) {
    if (method < 1 || method > 4) return std::unexpected(DecodeError::kUnknownMethod);
    // The window is allocated at the first item and kept for later ones.
    if (!window_)
        window_ = std::make_unique_for_overwrite<std::byte[]>(kWindowSize); // cleared below
    // Only bytes of this item are ever copied (distances are checked), but no earlier item's
    // bytes may leak through a fault either.
    std::memset(window_.get(), 0, kWindowSize);
    r_ = 0;
    produced_ = 0;
    size_ = unpackedSize;
    stopped_ = false;
    sink_ = &sink;
    // Makes the Huffman loop read a set of codes before its first symbol.
    blockLeft_ = 0;
    blocks_ = 0;
    bits_.Reset(&input);
    auto decoded = method == 4 ? DecodeFast() : DecodeHuffman();
    // After an error the bytes decoded since the last flush are not passed on; the sink keeps the
    // full windows it already got. An item of size 0 reads no input, hands the sink nothing and
    // succeeds.
    if (!decoded) return decoded;
    return Finish();
}

// Moves the position back to 0 but leaves the bytes in place, since later matches still reach into
// them.
bool Decoder::Flush() {
    if (r_ != 0 && !sink_->Take(std::span(window_.get(), r_))) stopped_ = true;
    r_ = 0;
    return !stopped_;
}

// Flushing as soon as the window is full keeps r_ below kWindowSize on entry, so the store needs
// no check.
bool Decoder::Put(std::byte b) {
    window_[r_++] = b;
    ++produced_;
    return r_ < kWindowSize || Flush();
}

std::expected<void, DecodeError> Decoder::Finish() {
    if (!Flush()) return std::unexpected(DecodeError::kStopped);
    // The loops test for padding only before a symbol, so padding taken by the last one is caught
    // here, after its bytes went to the sink.
    if (bits_.Overread()) return std::unexpected(DecodeError::kTruncated);
    return {};
}

// A distance of 0 means the byte just written. With 5 bytes produced, distance 4 reaches the
// item's first byte and 5 is refused. As produced_ never passes size_, the subtraction cannot
// wrap.
std::expected<void, DecodeError> Decoder::CopyMatch(std::uint32_t distance, std::uint32_t length) {
    if (length > size_ - produced_) return std::unexpected(DecodeError::kOverrun);
    if (distance >= produced_ || distance >= kWindowSize)
        return std::unexpected(DecodeError::kBadDistance);
    // With r_ = 10 and distance 4 the copy starts at 5; with r_ = 2 it starts at 26,621, in the
    // tail of the previous pass.
    std::uint32_t from = r_ >= distance + 1 ? r_ - distance - 1 : r_ + kWindowSize - distance - 1;
    std::byte* w = window_.get();
    // The strict bound leaves a match that exactly fills the window to the loop below, where Put
    // does the flush.
    if (from < r_ && r_ + length < kWindowSize) {
        // Neither side wraps; overlapping copies repeat the bytes just written.
        if (distance + 1 >= length) {
            std::memcpy(w + r_, w + from, length);
        } else {
            // Must run forwards one byte at a time: distance 0 with length 5 writes the last byte
            // five times.
            for (std::uint32_t k = 0; k < length; ++k)
                w[r_ + k] = w[from + k];
        }
        r_ += length;
        produced_ += length;
        return {};
    }
    // Put may flush and restart r_ at 0 in mid-match, so source and target wrap independently.
    for (std::uint32_t k = 0; k < length; ++k) {
        if (!Put(w[from])) return std::unexpected(DecodeError::kStopped);
        if (++from == kWindowSize) from = 0;
    }
    return {};
}

std::expected<void, DecodeError> Decoder::ReadShortLengths(std::size_t count, int special,
                                                           bool forT) {
    const std::uint32_t n = bits_.Take(kTCountBits);
    if (n == 0) {
        const auto symbol = static_cast<std::uint16_t>(bits_.Take(kTCountBits));
        if (forT)
            lengthCode_.SetFixed(symbol);
        else
            distance_.SetFixed(symbol);
        return {};
    }
    if (n > count) return std::unexpected(DecodeError::kBadCode);
    std::array<std::uint8_t, kLengthCodeSymbols> lengths{};
    std::uint32_t i = 0;
    while (i < n) {
        bits_.Fill();
        std::uint32_t c = bits_.Peek(3);
        if (c < 7) {
            bits_.Consume(3);
        } else {
            // 7 and up: one more for each 1 after the three bits, ended by a 0.
            const auto ones = static_cast<std::uint32_t>(std::countl_one(bits_.Peek(16) << 19));
            c += std::min<std::uint32_t>(ones, 13);
            if (c > HuffmanCode<kLengthCodeSymbols, 8>::kMaxLength)
                return std::unexpected(DecodeError::kBadCode);
            bits_.Consume(c - 3);
        }
        lengths[i++] = static_cast<std::uint8_t>(c);
        // The skip may carry i past n, to 6 at most, which the array holds; the loop then just
        // ends.
        if (static_cast<int>(i) == special) i += bits_.Take(2); // zero lengths
    }
    const bool built = forT ? lengthCode_.Build(std::span(lengths).first(count))
                            : distance_.Build(std::span(lengths).first(count));
    if (!built) return std::unexpected(DecodeError::kBadCode);
    return {};
}

std::expected<void, DecodeError> Decoder::ReadLiteralLengths() {
    const std::uint32_t n = bits_.Take(kCCountBits);
    if (n == 0) {
        literalLength_.SetFixed(static_cast<std::uint16_t>(bits_.Take(kCCountBits)));
        return {};
    }
    if (n > kLiteralLengthSymbols) return std::unexpected(DecodeError::kBadCode);
    std::array<std::uint8_t, kLiteralLengthSymbols> lengths{};
    std::uint32_t i = 0;
    while (i < n) {
        bits_.Fill();
        const auto c = lengthCode_.Decode(bits_);
        if (!c) return std::unexpected(c.error());
        if (*c <= 2) {
            // Symbols 0, 1 and 2 are runs of 1, 3 to 18 and 20 to 531 unused symbols. The run is
            // checked against the array and not against n, so it may pass n.
            const std::uint32_t run = *c == 0   ? 1
                                      : *c == 1 ? bits_.Take(4) + 3
                                                : bits_.Take(kCCountBits) + 20;
            if (run > kLiteralLengthSymbols - i) return std::unexpected(DecodeError::kBadCode);
            i += run;
        } else {
            // The shift by 2 makes room for the run symbols; the highest symbol, 18, gives length
            // 16, the longest Build accepts.
            lengths[i++] = static_cast<std::uint8_t>(*c - 2);
        }
    }
    if (!literalLength_.Build(lengths)) return std::unexpected(DecodeError::kBadCode);
    return {};
}

std::expected<void, DecodeError> Decoder::ReadBlockCodes() {
    if (++blocks_ % kBlocksPerPoll == 0 && !sink_->Poll())
        return std::unexpected(DecodeError::kStopped);
    blockLeft_ = bits_.Take(16);
    if (blockLeft_ == 0) blockLeft_ = 1u << 16;
    if (auto r = ReadShortLengths(kLengthCodeSymbols, kTSpecialIndex, true); !r) return r;
    if (auto r = ReadLiteralLengths(); !r) return r;
    return ReadShortLengths(kDistanceSymbols, kNoSpecialIndex, false);
}

std::expected<void, DecodeError> Decoder::DecodeHuffman() {
    // The item's size ends the loop, even in the middle of a block.
    while (produced_ < size_) {
        // Zeros past the end would decode to something: stop at the first one taken.
        if (bits_.Overread()) return std::unexpected(DecodeError::kTruncated);
        if (blockLeft_ == 0) {
            if (auto r = ReadBlockCodes(); !r) return r;
        }
        --blockLeft_;
        bits_.Fill();
        const auto c = literalLength_.Decode(bits_);
        if (!c) return std::unexpected(c.error());
        if (*c < kLiterals) {
            if (!Put(static_cast<std::byte>(*c))) return std::unexpected(DecodeError::kStopped);
            continue;
        }
        bits_.Fill();
        const auto p = distance_.Decode(bits_);
        if (!p) return std::unexpected(p.error());
        // p = 5 gives 16 plus 4 raw bits, so 16 to 31. p = 16 can reach 65,535; CopyMatch refuses
        // what lies beyond the window.
        const std::uint32_t distance = *p <= 1 ? *p : (1u << (*p - 1)) + bits_.Take(*p - 1u);
        if (auto r = CopyMatch(distance, *c - kMatchBase); !r) return r;
    }
    return {};
}

std::expected<void, DecodeError> Decoder::DecodeFast() {
    while (produced_ < size_) {
        if (bits_.Overread()) return std::unexpected(DecodeError::kTruncated);
        bits_.Fill();
        // Length: k leading 1s (at most 7, a 0 ends fewer) select k raw bits.
        const auto lengthOnes = static_cast<unsigned>(std::min(
            std::countl_one(bits_.Peek(kFastLengthMaxPrefix) << (32 - kFastLengthMaxPrefix)),
            static_cast<int>(kFastLengthMaxPrefix)));
        bits_.Consume(lengthOnes + (lengthOnes < kFastLengthMaxPrefix ? 1 : 0));
        // Bits 110 then 01 give 3 + 1 = 4, a match of 6 bytes. Seven 1s reach 127 + 127 = 254, so
        // 256 bytes at most.
        const std::uint32_t code = (1u << lengthOnes) - 1 + bits_.Take(lengthOnes);
        if (code == 0) {
            if (!Put(static_cast<std::byte>(bits_.Take(8))))
                return std::unexpected(DecodeError::kStopped);
            continue;
        }
        bits_.Fill();
        const auto distanceOnes = static_cast<unsigned>(std::min(
            std::countl_one(bits_.Peek(kFastDistanceMaxPrefix) << (32 - kFastDistanceMaxPrefix)),
            static_cast<int>(kFastDistanceMaxPrefix)));
        bits_.Consume(distanceOnes + (distanceOnes < kFastDistanceMaxPrefix ? 1 : 0));
        const unsigned width = kFastDistanceFirstWidth + distanceOnes;
        // The ranges join up: 9 bits cover 0 to 511, 10 bits 512 to 1,535. The largest, 7,680 +
        // 8,191 = 15,871, stays inside the window.
        const std::uint32_t distance =
            (1u << width) - (1u << kFastDistanceFirstWidth) + bits_.Take(width);
        if (auto r = CopyMatch(distance, code + kMinMatch - 1); !r) return r;
    }
    return {};
}

} // namespace oxa::unp::arj
