#include "ace/decoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace oxa::unp::ace {

namespace {

constexpr std::uint32_t kMask = kDictionarySize - 1;
// Longest match: length symbol 255 plus the largest extra of 4.
constexpr std::uint32_t kMaxMatch = 259;
// Bytes one decoding step aims for; a last match may pass it by up to kMaxMatch - 1.
constexpr std::uint32_t kChunkLimit = 1789;
// A fast copy moves 16 bytes at a time and may run up to 15 bytes past the match end.
constexpr std::size_t kCopyStep = 16;
constexpr std::size_t kSlack = 2 * kCopyStep;
constexpr unsigned kLengthShift = 9;
// Items (or a solid run of them) of up to this many bytes are decoded in a ring held on the
// heap; a mapping of the whole megabyte, made and unmapped per archive, cost more than the
// decoding of a small archive.
constexpr std::uint32_t kSmallRing = 64 << 10;
constexpr std::uint32_t kSmallestRing = 4 << 10;

std::uint32_t LoadLe32(const std::byte* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v; // the target is little-endian x86-64
}

} // namespace

const char* Describe(DecodeError error) {
    switch (error) {
    case DecodeError::kDictionaryTooLarge:
        return "dictionary larger than 1 MiB";
    case DecodeError::kUnknownMethod:
        return "unknown compression method";
    case DecodeError::kBadTable:
        return "invalid code table";
    case DecodeError::kTruncated:
        return "packed data truncated";
    case DecodeError::kOverrun:
        return "match runs past the item's size";
    }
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

std::uint32_t BitReader::NextWord() {
    if (end_ - at_ < 4) {
        const std::size_t kept = end_ - at_;
        std::memmove(buffer_.data(), buffer_.data() + at_, kept);
        at_ = 0;
        end_ = kept;
        while (!ended_ && end_ < buffer_.size()) {
            const std::size_t n = input_ ? input_->Read(std::span(buffer_).subspan(end_)) : 0;
            if (n == 0) ended_ = true;
            end_ += n;
        }
        if (end_ == 0) {
            padBits_ += 32;
            return 0;
        }
        if (end_ < 4) { // a partial last word: its missing bytes read as zero
            std::fill(buffer_.begin() + static_cast<std::ptrdiff_t>(end_), buffer_.begin() + 4,
                      std::byte{0});
            end_ = 4;
        }
    }
    const std::uint32_t w = LoadLe32(buffer_.data() + at_);
    at_ += 4;
    return w;
}

void BitReader::Refill() {
    while (count_ <= 32) {
        bits_ |= static_cast<std::uint64_t>(NextWord()) << (32 - count_);
        count_ += 32;
    }
}

// --- decoder ------------------------------------------------------------------------------

Decoder::Decoder() = default;

std::expected<void, DecodeError> Decoder::StartItem(const ItemStart& item, PackedInput& input) {
    if (item.method != static_cast<std::uint8_t>(Method::kStored) &&
        item.method != static_cast<std::uint8_t>(Method::kLz)) {
        return std::unexpected(DecodeError::kUnknownMethod);
    }
    method_ = static_cast<Method>(item.method);
    if (method_ == Method::kLz && item.dictionaryBits > kDictionaryBits) {
        return std::unexpected(DecodeError::kDictionaryTooLarge);
    }
    // Taken at the first item, so that opening an archive without items costs nothing.
    const std::uint32_t kept = item.solid && prepared_ ? position_ : 0;
    Reserve(item.unpackedSize > kDictionarySize - kept ? kDictionarySize
                                                       : kept + item.unpackedSize);
    input_ = &input;
    left_ = item.unpackedSize;
    pendingCount_ = 0;
    failed_ = false;
    if (method_ == Method::kLz) {
        bits_.Reset(&input);
        blockSize_ = 0;
    }
    if (!item.solid || !prepared_) position_ = 0;
    newest_ = 0;
    distances_ = {};
    prepared_ = true;
    return {};
}

void Decoder::Reserve(std::uint32_t needed) {
    if (dictionary_ || (small_ && needed <= held_)) return;
    const std::byte* before = small_.get();
    if (needed <= kSmallRing) {
        const std::uint32_t held = std::bit_ceil(std::max(needed, kSmallestRing));
        auto ring = std::make_unique<std::byte[]>(held + kSlack);
        if (before != nullptr) std::memcpy(ring.get(), before, held_);
        small_ = std::move(ring);
        held_ = held;
        return;
    }
    dictionary_ = platform::LargeBlock(kDictionarySize + kSlack);
    if (before != nullptr) std::memcpy(dictionary_.data(), before, held_);
    small_.reset();
    held_ = kDictionarySize;
}

std::expected<std::size_t, DecodeError> Decoder::Read(std::span<std::byte> out) {
    if (failed_) return std::unexpected(error_);
    if (method_ == Method::kStored) return ReadStored(out);
    std::size_t done = 0;
    while (done < out.size()) {
        if (pendingCount_ == 0) {
            if (left_ == 0) break;
            if (auto r = DecodeChunk(); !r) {
                failed_ = true;
                error_ = r.error();
                return std::unexpected(error_);
            }
        }
        const std::size_t n = std::min<std::size_t>(pendingCount_, out.size() - done);
        CopyOut(out.subspan(done, n));
        done += n;
    }
    return done;
}

std::expected<std::size_t, DecodeError> Decoder::ReadStored(std::span<std::byte> out) {
    const std::size_t want = std::min<std::size_t>(out.size(), left_);
    std::size_t got = 0;
    while (got < want) {
        const std::size_t n = input_->Read(out.subspan(got, want - got));
        if (n == 0) break;
        got += n;
    }
    // Stored bytes enter the dictionary too, so that a solid archive's later items can refer
    // to them.
    for (std::size_t i = 0; i < got;) {
        const std::size_t n = std::min<std::size_t>(got - i, kDictionarySize - position_);
        std::memcpy(Ring() + position_, out.data() + i, n);
        position_ = (position_ + static_cast<std::uint32_t>(n)) & kMask;
        i += n;
    }
    left_ -= static_cast<std::uint32_t>(got);
    if (got < want) {
        failed_ = true;
        error_ = DecodeError::kTruncated;
        return std::unexpected(error_);
    }
    return got;
}

void Decoder::CopyOut(std::span<std::byte> out) {
    const std::size_t first = std::min<std::size_t>(out.size(), kDictionarySize - pendingStart_);
    std::memcpy(out.data(), Ring() + pendingStart_, first);
    if (first < out.size()) std::memcpy(out.data() + first, Ring(), out.size() - first);
    pendingStart_ = (pendingStart_ + static_cast<std::uint32_t>(out.size())) & kMask;
    pendingCount_ -= static_cast<std::uint32_t>(out.size());
}

bool Decoder::ReadLengths(Table& t, unsigned maxLast) {
    // The last length stays as the previous table left it; nothing reads it unless this
    // table sets it.
    std::fill_n(t.lengths.begin(), maxLast, std::uint8_t{0});
    t.symbols.fill(0);
    unsigned last = bits_.Take(9);
    if (last > maxLast) last = maxLast;
    const unsigned low = bits_.Take(4);
    const unsigned up = bits_.Take(4);
    for (unsigned i = 0; i <= up; ++i)
        preLengths_[i] = static_cast<std::uint8_t>(bits_.Take(3));
    // The prefix table lives in the first entries of the table being read.
    if (!MakeCode(kPreTableBits, up, preLengths_, t.symbols, scratch_)) return false;
    for (unsigned j = 0; j <= last;) {
        bits_.Fill();
        const unsigned s = t.symbols[bits_.Peek(kPreTableBits)];
        bits_.Consume(preLengths_[s]);
        if (s < up) {
            t.lengths[j++] = static_cast<std::uint8_t>(s);
        } else {
            const unsigned run = bits_.Take(4) + 4;
            for (unsigned k = 0; k < run && j <= last; ++k)
                t.lengths[j++] = 0;
        }
    }
    if (up != 0) {
        for (unsigned i = 1; i <= last; ++i) {
            t.lengths[i] = static_cast<std::uint8_t>((t.lengths[i] + t.lengths[i - 1]) % up);
        }
    }
    for (unsigned i = 0; i <= last; ++i) {
        if (t.lengths[i] != 0) t.lengths[i] = static_cast<std::uint8_t>(t.lengths[i] + low);
    }
    if (!MakeCode(kTableBits, last, t.lengths, t.symbols, scratch_)) return false;
    for (std::size_t i = 0; i < kTableEntries; ++i) {
        const std::uint16_t s = t.symbols[i];
        t.fast[i] = static_cast<std::uint16_t>(s | t.lengths[s] << kLengthShift);
    }
    return !bits_.Overread();
}

bool Decoder::ReadTables() {
    if (!ReadLengths(main_, kMainSymbols - 1)) return false;
    if (!ReadLengths(length_, kLengthSymbols - 1)) return false;
    blockSize_ = bits_.Take(15);
    return true;
}

void Decoder::CopyMatch(std::uint32_t back, std::uint32_t length) {
    std::byte* const d = Ring();
    std::uint32_t src = (position_ - back) & kMask;
    std::uint32_t dst = position_;
    constexpr std::uint32_t kNoWrap = kDictionarySize - kMaxMatch;
    if (held_ < kDictionarySize && (src > held_ || length > held_ - src)) {
        // Writes stay below held_ (the ring was reserved for the item); reads past it see
        // bytes never written.
        for (std::uint32_t i = 0; i < length; ++i) {
            d[dst + i] = src < held_ ? d[src] : std::byte{0};
            src = (src + 1) & kMask;
        }
        position_ = dst + length;
        return;
    }
    if (src < kNoWrap && dst < kNoWrap) {
        position_ = (dst + length) & kMask;
        const std::uint32_t gap = dst - src; // wraps to a large value when src > dst
        if (gap >= kCopyStep) {
            // Chunks never read a byte this copy has yet to write, and the bytes written past
            // the end belong to the ring's oldest data, so they are put back.
            std::byte saved[kCopyStep];
            std::memcpy(saved, d + dst + length, kCopyStep);
            // A source just ahead of the destination (a distance near the ring's size)
            // overlaps each chunk: memmove keeps the byte-forward result.
            for (std::uint32_t i = 0; i < length; i += kCopyStep) {
                std::memmove(d + dst + i, d + src + i, kCopyStep);
            }
            std::memcpy(d + dst + length, saved, kCopyStep);
        } else {
            for (std::uint32_t i = 0; i < length; ++i)
                d[dst + i] = d[src + i];
        }
        return;
    }
    for (std::uint32_t i = 0; i < length; ++i) {
        d[dst] = d[src];
        dst = (dst + 1) & kMask;
        src = (src + 1) & kMask;
    }
    position_ = dst;
}

std::expected<void, DecodeError> Decoder::DecodeChunk() {
    const std::uint32_t limit = std::min(left_, kChunkLimit);
    std::byte* const d = Ring();
    pendingStart_ = position_;
    std::uint32_t produced = 0;
    while (produced < limit) {
        if (blockSize_ == 0 && !ReadTables()) {
            return std::unexpected(bits_.Overread() ? DecodeError::kTruncated
                                                    : DecodeError::kBadTable);
        }
        bits_.Fill();
        const std::uint32_t entry = main_.fast[bits_.Peek(kTableBits)];
        // Only an entry the code does not reach holds a symbol of length 0; decoding through
        // it would produce bytes without reading any.
        if (entry < (1u << kLengthShift)) return std::unexpected(DecodeError::kBadTable);
        bits_.Consume(entry >> kLengthShift);
        const std::uint32_t s = entry & ((1u << kLengthShift) - 1);
        blockSize_ = (blockSize_ - 1) & 0xFFFF;
        if (s < 256) {
            d[position_] = static_cast<std::byte>(s);
            position_ = (position_ + 1) & kMask;
            ++produced;
            continue;
        }
        std::uint32_t distance;
        std::uint32_t extra;
        if (s >= 260) {
            const unsigned k = s - 260;
            if (k > 1) {
                bits_.Fill();
                distance = bits_.Peek(k - 1) + (1u << (k - 1));
                bits_.Consume(k - 1);
            } else {
                distance = k;
            }
            newest_ = (newest_ + 1) & 3;
            distances_[newest_] = distance;
            extra = distance > 8191 ? 4 : distance > 255 ? 3 : 2;
        } else {
            const unsigned k = s - 256;
            distance = distances_[(newest_ - k) & 3];
            for (unsigned m = k + 1; m-- > 0;) {
                distances_[(newest_ - m) & 3] = distances_[(newest_ - m + 1) & 3];
            }
            distances_[newest_] = distance;
            extra = k > 1 ? 3 : 2;
        }
        bits_.Fill();
        const std::uint32_t lengthEntry = length_.fast[bits_.Peek(kTableBits)];
        bits_.Consume(lengthEntry >> kLengthShift);
        const std::uint32_t length = (lengthEntry & ((1u << kLengthShift) - 1)) + extra;
        if (length > left_ - produced) return std::unexpected(DecodeError::kOverrun);
        CopyMatch(distance + 1, length);
        produced += length;
    }
    if (bits_.Overread()) return std::unexpected(DecodeError::kTruncated);
    left_ -= produced;
    pendingCount_ = produced;
    return {};
}

} // namespace oxa::unp::ace
