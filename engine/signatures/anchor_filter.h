// Finds every occurrence of many 4-byte anchors in one pass whose cost per byte does not grow
// with the number of anchors.
//
// Each position's four bytes are hashed into a bitmap sized to the anchor count (about 32
// bits per anchor, three bits of one 32-bit block per anchor, so roughly one position in five
// hundred passes by chance whether there are a thousand anchors or a hundred thousand); a
// passing position is confirmed in a bucketed table of the exact anchors. The pass is a load,
// two multiplies and one block read per position (64 positions per call, in vector forms),
// so a 64 KiB window costs about the same for any base.
//
// Why not an outside engine: a compiled multi-literal library scans about as fast, but it
// needs seconds to compile a hundred thousand literals (a cache of compiled forms beside the
// bases, written where the bases may be read-only) and a database of ~14 MB, where this
// filter is built in milliseconds from the tables already loaded and takes ~1.3 MB.
#pragma once

#include "anchor_masks.h"
#include "oxa/platform/large_memory.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace oxa::engine::signatures {

inline constexpr std::size_t kAnchorBytes = 4;

class AnchorFilter {
  public:
    // Adds an anchor (its 4 bytes as a little-endian word) and the value reported with it.
    // Only before Build; an anchor may be added many times with different values.
    void Add(std::uint32_t anchor, std::uint32_t value);
    void Reserve(std::size_t anchors) { pending_.reserve(anchors); }
    void Build();

    [[nodiscard]] std::size_t anchorCount() const { return keys_.size(); }
    // Whether `word` gets past the bitmap (an anchor, or a chance pass); after Build.
    [[nodiscard]] bool Passes(std::uint32_t word) const {
        return !blocks_.empty() && PassesBitmap(blocks_.data(), word, blockShift_);
    }
    [[nodiscard]] std::size_t memoryBytes() const;

    // found(value, position) for every position of text where an added anchor occurs, once
    // per value added with that anchor.
    template <class Found> void Scan(std::span<const std::uint8_t> text, Found&& found) const {
        if (keys_.empty() || text.size() < kAnchorBytes) return;
        const std::uint8_t* bytes = text.data();
        const std::size_t positions = text.size() - kAnchorBytes + 1;
        // Windows are zero past the end of short objects, and program heads hold long zero
        // runs: a block whose every position reads the word 0 is passed over at once when 0
        // cannot be an anchor.
        const bool zeroMayPass = Passes(0);
        std::size_t i = 0;
        for (; i + kBlock + kAnchorBytes - 1 <= text.size(); i += kBlock) {
            if (!zeroMayPass && AllZero(bytes + i)) continue;
            for (std::uint64_t passed = passMask_(bytes + i, blocks_.data(), blockShift_);
                 passed != 0; passed &= passed - 1) {
                const std::size_t at = i + static_cast<unsigned>(std::countr_zero(passed));
                Confirm(Load(bytes + at), at, found);
            }
        }
        for (; i < positions; ++i) {
            const std::uint32_t word = Load(bytes + i);
            if (Passes(word)) Confirm(word, i, found);
        }
    }

    // The bitmap test's form (tests compare them); Build chooses the fastest.
    void UseForm(PassMaskFn form) { passMask_ = form; }

    [[nodiscard]] static std::uint32_t Load(const std::uint8_t* at) {
        std::uint32_t word;
        std::memcpy(&word, at, sizeof word);
        return word;
    }

  private:
    static constexpr std::size_t kBlock = kMaskPositions;
    // The kBlock + 3 bytes from `at` are all zero.
    [[nodiscard]] static bool AllZero(const std::uint8_t* at) {
        std::uint64_t any = 0;
        for (std::size_t k = 0; k < kBlock; k += 8) {
            std::uint64_t word;
            std::memcpy(&word, at + k, sizeof word);
            any |= word;
        }
        return (any | Load(at + kBlock - 1)) == 0;
    }

    template <class Found> void Confirm(std::uint32_t word, std::size_t at, Found& found) const {
        const std::uint32_t bucket = PlaceOf(word, blockShift_).block >> bucketShift_;
        for (std::uint32_t k = bucketBegin_[bucket]; k < bucketBegin_[bucket + 1]; ++k)
            if (keys_[k] == word) found(values_[k], at);
    }

    struct Pending {
        std::uint32_t anchor;
        std::uint32_t value;
    };
    template <class T> using Table = std::vector<T, platform::LargeAllocator<T>>;
    Table<Pending> pending_;
    // Built form.
    Table<std::uint32_t> blocks_;
    unsigned blockShift_ = 32; // PlaceOf's shift: the block index
    unsigned bucketShift_ = 0; // block index >> bucketShift_: confirmation bucket
    Table<std::uint32_t> bucketBegin_;
    Table<std::uint32_t> keys_; // anchors, grouped by bucket
    Table<std::uint32_t> values_;
    PassMaskFn passMask_ = ChosenPassMask();
};

} // namespace oxa::engine::signatures
