// Bit reader. Bits are taken least significant first from a 64-bit accumulator. The old
// decoder fetched a byte only when it needed that byte's first bit; this one tops the
// accumulator up ahead of need with real input bytes only, so that the 9-bit table lookup
// can peek, and counts a byte as consumed only once one of its bits is used: `consumed`
// is the bytes pulled less the whole bytes still unused in the accumulator. A bit needed past
// the end of the input comes from a zero byte that sets the end-of-input flag; such bytes
// are never counted.
#include "wise/inflate.h"

#include "oxa/bytes/endian.h"
#include "wise/code_tree.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace oxa::unp::wise {
namespace {

constexpr unsigned kLengthCodes = 29;
constexpr unsigned kDistanceCodes = 30;
constexpr unsigned kMaxLiterals = 286;
constexpr unsigned kMaxDistances = 32;
constexpr unsigned kCodeLengthCodes = 19;
constexpr std::uint16_t kEndOfBlock = 256;
constexpr std::uint16_t kLastLengthSymbol = 285;
// Blocks that put out nothing (type 3, empty stored, or any block after an error) between
// polls of the output. A dynamic block's code lengths cost tens of microseconds, so a poll
// comes every few milliseconds at worst.
constexpr unsigned kBlocksPerPoll = 256;

constexpr std::array<std::uint8_t, kCodeLengthCodes> kCodeLengthOrder = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

struct Code {
    std::uint16_t base;
    std::uint8_t extra;
};

// RFC 1951's length and distance tables, built by their rule.
struct Tables {
    std::array<Code, kLengthCodes> length{};
    std::array<Code, kDistanceCodes> distance{};
    constexpr Tables() {
        std::uint16_t base = 3;
        for (unsigned i = 0; i < kLengthCodes; ++i) {
            const auto extra = static_cast<std::uint8_t>(i < 8 ? 0 : (i - 4) / 4);
            length[i] = {base, extra};
            base = static_cast<std::uint16_t>(base + (1u << extra));
        }
        length[kLengthCodes - 1] = {258, 0};
        base = 1;
        for (unsigned i = 0; i < kDistanceCodes; ++i) {
            const auto extra = static_cast<std::uint8_t>(i < 4 ? 0 : (i - 2) / 2);
            distance[i] = {base, extra};
            base = static_cast<std::uint16_t>(base + (1u << extra));
        }
    }
};
constexpr Tables kTables;

class BitReader {
  public:
    explicit BitReader(InflateInput& input) : input_(input) {}

    // n <= 32 bits; past the end of the input they read as 0 and set the flag.
    std::uint32_t Bits(unsigned n) {
        if (count_ < n) Fill();
        while (count_ < n)
            PushPastEnd();
        const auto value = static_cast<std::uint32_t>(bits_ & ((std::uint64_t{1} << n) - 1));
        Drop(n);
        return value;
    }
    // Tops the accumulator up with real bytes; answers how many bits it holds.
    unsigned Fill() {
        if (count_ <= 56 && piece_.size() >= sizeof(std::uint64_t)) PullWord();
        while (count_ <= 56 && PullReal()) {
        }
        return count_;
    }
    // Fills only when fewer than n bits are held; answers how many are.
    unsigned FillFor(unsigned n) { return count_ >= n ? count_ : Fill(); }
    [[nodiscard]] std::uint64_t peek() const { return bits_; }
    void Drop(unsigned n) {
        bits_ >>= n;
        count_ -= n;
    }
    void AlignToByte() { Drop(count_ % 8); }
    // The next whole byte (after AlignToByte).
    std::uint8_t Byte() { return static_cast<std::uint8_t>(Bits(8)); }
    // Up to out.size() bytes straight from the input when the accumulator is empty. Past the
    // end of the input all of them, as zeros that set the flag: what Byte would read one at a
    // time (a stored block's length is not checked against the input).
    std::size_t TakeAligned(std::span<std::byte> out) {
        if (count_ != 0) return 0;
        if (piece_.empty() && !NextPiece()) {
            // memset: a fill of std::byte values is a loop of single stores in libstdc++.
            std::memset(out.data(), 0, out.size());
            pastEnd_ = true;
            return out.size();
        }
        const std::size_t n = std::min(out.size(), piece_.size());
        std::memcpy(out.data(), piece_.data(), n);
        piece_ = piece_.subspan(n);
        pulled_ += n;
        return n;
    }

    [[nodiscard]] bool atEnd() const { return pastEnd_; }
    [[nodiscard]] std::uint64_t consumed() const { return pulled_ - count_ / 8; }

  private:
    bool NextPiece() {
        while (!ended_ && piece_.empty()) {
            piece_ = input_.Next();
            if (piece_.empty()) ended_ = true;
        }
        return !piece_.empty();
    }
    bool PullReal() {
        if (piece_.empty() && !NextPiece()) return false;
        bits_ |= std::uint64_t{std::to_integer<std::uint8_t>(piece_[0])} << count_;
        piece_ = piece_.subspan(1);
        count_ += 8;
        ++pulled_;
        return true;
    }
    // As many whole bytes as the accumulator has room for, in one load (the piece holds 8).
    void PullWord() {
        const unsigned take = (64 - count_) / 8;
        std::uint64_t word = bytes::LoadLe<std::uint64_t>(piece_.data());
        if (take < 8) word &= (std::uint64_t{1} << (take * 8)) - 1;
        bits_ |= word << count_;
        piece_ = piece_.subspan(take);
        count_ += take * 8;
        pulled_ += take;
    }
    void PushPastEnd() {
        count_ += 8; // zero bits
        pastEnd_ = true;
    }

    InflateInput& input_;
    std::span<const std::byte> piece_;
    std::uint64_t bits_ = 0;
    unsigned count_ = 0;
    std::uint64_t pulled_ = 0;
    bool ended_ = false;
    bool pastEnd_ = false;
};

} // namespace

// What a decoder keeps from one stream to the next: the window and the code trees.
struct Inflater::State {
    // Not cleared between streams: Earlier() never reads a byte this stream has not written.
    std::array<std::byte, kWindowSize> window;
    // Built once; the others are built again by every dynamic block before use.
    bool fixedBuilt = false;
    CodeTree fixedLiterals;
    CodeTree fixedDistances;
    CodeTree codeLengthTree;
    CodeTree literals;
    CodeTree distances;
};

namespace {

class Decoder {
  public:
    Decoder(InflateInput& input, InflateOutput& output, InflateOptions options,
            Inflater::State& state)
        : in_(input), out_(output), options_(options), window_(state.window),
          fixedBuilt_(state.fixedBuilt), fixedLiterals_(state.fixedLiterals),
          fixedDistances_(state.fixedDistances), codeLengthTree_(state.codeLengthTree),
          literals_(state.literals), distances_(state.distances) {}

    InflateResult Run() {
        unsigned quietBlocks = 0;
        for (;;) {
            const bool final = in_.Bits(1) != 0;
            const std::uint32_t type = in_.Bits(2);
            const std::uint64_t before = produced_;
            switch (type) {
            case 0:
                Stored();
                break;
            case 1:
                Fixed();
                break;
            case 2:
                Dynamic();
                break;
            default:
                break; // passed over
            }
            if (aborted_) break;
            if (final || in_.atEnd()) break;
            if (options_.stopAtError && IsError(status_)) break;
            if (produced_ == before && ++quietBlocks % kBlocksPerPoll == 0 && !out_.Poll()) {
                aborted_ = true;
                break;
            }
        }
        if (!aborted_ && !IsStopped(status_) && position_ > 0) {
            aborted_ = !out_.Put(std::span(window_).first(position_));
        }
        return {status_, in_.consumed(), aborted_};
    }

  private:
    void SetCode(std::uint16_t code) {
        status_ = static_cast<std::uint16_t>((status_ & kInputRanOut) | code);
    }

    // The byte `distance` back. Before the window's first wrap the bytes from the position on
    // have not been written: they read as zeros (a distance before the stream's first byte),
    // so that the window need not be cleared for every stream.
    std::byte Earlier(std::uint32_t distance) const {
        const std::size_t from = (position_ - distance) & (kWindowSize - 1);
        if (produced_ < kWindowSize && from >= position_) return std::byte{0};
        return window_[from];
    }

    bool Put(std::uint8_t byte) {
        window_[position_] = std::byte{byte};
        return Advance();
    }
    bool Advance() {
        ++produced_;
        if (++position_ < kWindowSize) return true;
        position_ = 0;
        if (!out_.Put(window_)) aborted_ = true;
        return !aborted_;
    }

    std::uint32_t Le16() {
        const std::uint32_t low = in_.Byte();
        return low | std::uint32_t{in_.Byte()} << 8;
    }

    void Stored() {
        in_.AlignToByte();
        const std::uint32_t length = Le16();
        const std::uint32_t complement = Le16();
        if ((length ^ complement) != 0xFFFF) {
            status_ = kStoredLength;
            return;
        }
        std::uint32_t left = IsStopped(status_) ? 0 : length;
        while (left > 0) {
            const std::size_t room = std::min<std::size_t>(left, kWindowSize - position_);
            std::size_t got = in_.TakeAligned(std::span(window_).subspan(position_, room));
            if (got == 0) { // bits still buffered: bytes one by one
                window_[position_] = std::byte{in_.Byte()};
                got = 1;
            }
            left -= static_cast<std::uint32_t>(got);
            produced_ += got;
            position_ += got;
            if (position_ == kWindowSize) {
                position_ = 0;
                if (!out_.Put(window_)) {
                    aborted_ = true;
                    return;
                }
            }
        }
    }

    void Fixed() {
        if (!fixedBuilt_) {
            std::array<std::uint8_t, 288> literals{};
            std::fill_n(literals.begin(), 144, 8);
            std::fill_n(literals.begin() + 144, 112, 9);
            std::fill_n(literals.begin() + 256, 24, 7);
            std::fill_n(literals.begin() + 280, 8, 8);
            std::array<std::uint8_t, 31> distances{}; // 31 codes: 11111 stays without a leaf
            distances.fill(5);
            fixedLiterals_.Assign(literals, 0);
            fixedDistances_.Assign(distances, 0);
            fixedBuilt_ = true;
        }
        if (IsError(status_)) return;
        Symbols(fixedLiterals_, fixedDistances_);
    }

    void Dynamic() {
        const unsigned literals = in_.Bits(5) + 257;
        const unsigned distances = in_.Bits(5) + 1;
        const unsigned codeLengthCount = in_.Bits(4) + 4;
        if (literals > kMaxLiterals) {
            SetCode(kTooManyLiterals);
            return;
        }
        if (!ReadTrees(literals, distances, codeLengthCount) || IsStopped(status_)) return;
        Symbols(literals_, distances_);
    }

    // False when a code could not be built (the status says why).
    bool ReadTrees(unsigned literals, unsigned distances, unsigned codeLengthCount) {
        std::array<std::uint8_t, kCodeLengthCodes> codeLengths{};
        for (unsigned i = 0; i < codeLengthCount; ++i)
            codeLengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(in_.Bits(3));
        if (in_.atEnd()) {
            status_ = kInputRanOut;
            return false;
        }
        const unsigned longest = *std::ranges::max_element(codeLengths);
        if (!Assign(codeLengthTree_, codeLengths, longest, kCodeLengthsOverfull,
                    kCodeLengthsIncomplete)) {
            return false;
        }
        std::array<std::uint8_t, kMaxLiterals + kMaxDistances> lengths{};
        const unsigned total = literals + distances;
        unsigned longestLiteral = 0;
        unsigned longestDistance = 0;
        for (unsigned i = 0; i < total;) {
            const std::uint16_t symbol = Decode(codeLengthTree_);
            if (in_.atEnd()) return false; // the status says the input ran out
            if (symbol < 16) {
                // Lengths that code 16 repeats are not counted towards the longest.
                unsigned& longestHere = i < literals ? longestLiteral : longestDistance;
                longestHere = std::max<unsigned>(longestHere, symbol);
                lengths[i++] = static_cast<std::uint8_t>(symbol);
                continue;
            }
            std::uint8_t value = 0;
            unsigned repeat = 0;
            if (symbol == 16) {
                value = i > 0 ? lengths[i - 1] : 0;
                repeat = 3 + in_.Bits(2);
            } else if (symbol == 17) {
                repeat = 3 + in_.Bits(3);
            } else {
                repeat = 11 + in_.Bits(7);
            }
            repeat = std::min(repeat, total - i);
            std::fill_n(lengths.begin() + i, repeat, value);
            i += repeat;
        }
        return Assign(literals_, std::span(lengths).first(literals), longestLiteral,
                      kLiteralsOverfull, kLiteralsIncomplete) &&
               Assign(distances_, std::span(lengths).subspan(literals, distances), longestDistance,
                      kDistancesOverfull, kDistancesIncomplete);
    }

    bool Assign(CodeTree& tree, std::span<const std::uint8_t> lengths, unsigned longest,
                std::uint16_t overfull, std::uint16_t incomplete) {
        switch (tree.Assign(lengths, std::max(1u, longest))) {
        case CodeTree::Build::Ok:
            return true;
        case CodeTree::Build::LastFoundNoPlace:
            SetCode(overfull);
            return false;
        case CodeTree::Build::Incomplete:
            SetCode(incomplete);
            return false;
        }
        return false;
    }

    // One symbol; with the end-of-input flag set afterwards the status becomes kInputRanOut.
    std::uint16_t Decode(const CodeTree& tree) {
        std::uint16_t symbol = 0;
        std::uint32_t at = 0;
        bool walk = true;
        if (in_.FillFor(CodeTree::kTableBits) >= CodeTree::kTableBits) {
            const CodeTree::Entry& e = tree.Lookup(static_cast<std::uint32_t>(in_.peek()));
            if (e.bits != 0) {
                in_.Drop(e.bits);
                symbol = e.value;
                walk = false;
            } else {
                in_.Drop(CodeTree::kTableBits);
                at = e.value;
            }
        }
        while (walk) {
            const std::int32_t next = tree.node(at).child[in_.Bits(1)];
            if (next < 0) break; // symbol 0
            at = static_cast<std::uint32_t>(next);
            if (tree.node(at).value != CodeTree::kInner) {
                symbol = tree.node(at).value;
                break;
            }
        }
        if (in_.atEnd()) status_ = kInputRanOut;
        return symbol;
    }

    void Symbols(const CodeTree& literals, const CodeTree& distances) {
        for (;;) {
            const std::uint16_t symbol = Decode(literals);
            if (IsStopped(status_)) return;
            if (symbol < 256) {
                if (!Put(static_cast<std::uint8_t>(symbol))) return;
                continue;
            }
            if (symbol == kEndOfBlock) return;
            if (symbol > kLastLengthSymbol) {
                status_ = kBadSymbol;
                return;
            }
            const Code& lengthCode = kTables.length[symbol - 257];
            unsigned length = lengthCode.base + in_.Bits(lengthCode.extra);
            const std::uint16_t distanceSymbol = Decode(distances);
            if (IsStopped(status_)) return;
            if (distanceSymbol >= kDistanceCodes) {
                status_ = kBadSymbol;
                return;
            }
            const Code& distanceCode = kTables.distance[distanceSymbol];
            const std::uint32_t distance = distanceCode.base + in_.Bits(distanceCode.extra);
            if (!Copy(length, distance)) return;
        }
    }

    // A match: `length` bytes from `distance` back (a short distance repeats the bytes just
    // written). While the source lies behind the position, up to the window's end, the bytes
    // are copied in pieces that never overlap their source: the bytes from `from` on repeat
    // with period `distance`, so after `done` bytes the next done + distance of them are a
    // copy of those starting at `from`. The rest go through Earlier and Advance.
    bool Copy(unsigned length, std::uint32_t distance) {
        if (distance <= position_) {
            const std::size_t run = std::min<std::size_t>(length, kWindowSize - position_);
            std::byte* to = window_.data() + position_;
            const std::byte* from = to - distance;
            for (std::size_t done = 0; done < run;) {
                const std::size_t piece = std::min<std::size_t>(done + distance, run - done);
                std::memcpy(to + done, from, piece);
                done += piece;
            }
            position_ += run;
            produced_ += run;
            length -= static_cast<unsigned>(run);
            if (position_ == kWindowSize) {
                position_ = 0;
                if (!out_.Put(window_)) {
                    aborted_ = true;
                    return false;
                }
            }
        }
        while (length-- > 0) {
            window_[position_] = Earlier(distance);
            if (!Advance()) return false;
        }
        return true;
    }

    BitReader in_;
    InflateOutput& out_;
    InflateOptions options_;
    std::array<std::byte, kWindowSize>& window_;
    bool& fixedBuilt_;
    CodeTree& fixedLiterals_;
    CodeTree& fixedDistances_;
    CodeTree& codeLengthTree_;
    CodeTree& literals_;
    CodeTree& distances_;
    std::size_t position_ = 0;
    std::uint64_t produced_ = 0;
    std::uint16_t status_ = 0;
    bool aborted_ = false;
};

} // namespace

// About 45 KiB of state: on the heap, not the caller's stack. Default-initialised: the window
// needs no clearing.
Inflater::Inflater() : state_(std::make_unique_for_overwrite<State>()) {}
Inflater::~Inflater() = default;

InflateResult Inflater::Run(InflateInput& input, InflateOutput& output, InflateOptions options) {
    return Decoder(input, output, options, *state_).Run();
}

InflateResult Inflate(InflateInput& input, InflateOutput& output, InflateOptions options) {
    return Inflater().Run(input, output, options);
}

} // namespace oxa::unp::wise
