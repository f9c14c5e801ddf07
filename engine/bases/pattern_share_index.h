// A pattern table whose slots are shared between equal patterns.
//
// The sharing rule: a new pattern of length L reuses the first slot (lowest index) whose
// first L bytes equal it, else it gets a new zero-padded slot. Searching the slots one by
// one is quadratic over a base, so every slot is entered into a hash set once per length L
// the table can hold (MinLength..SlotBytes), keyed by (L, first L bytes of the slot). Slots
// are entered in index order and an equal key is never replaced, so a lookup yields exactly
// the slot the linear search would find. Prefixes that reach into a slot's zero padding are
// entered too: a 40-byte pattern ending in zeros may reuse the slot of a 36-byte pattern.
//
// The set holds (hash, slot) pairs in open addressing with linear probing. A hit is confirmed
// by comparing the slot's bytes, and the probe runs on to the first empty entry keeping the
// lowest confirmed slot, so a collision never yields a later slot than the linear search.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace oxa::engine::bases {

template <std::size_t SlotBytes, std::size_t MinLength> class PatternShareIndex {
  public:
    using Slot = std::array<std::uint8_t, SlotBytes>;

    const std::vector<Slot>& slots() const { return slots_; }

    // The slot for `pattern` (MinLength..SlotBytes bytes): the first equal one, or a new one.
    std::int32_t FindOrAdd(std::span<const std::uint8_t> pattern) {
        const std::size_t length = pattern.size();
        const std::uint64_t hash = PrefixHashes(pattern.data(), length)[length - MinLength];
        if (const std::int32_t found = Find(hash, pattern); found >= 0) return found;
        Slot slot{};
        std::memcpy(slot.data(), pattern.data(), length);
        const auto index = static_cast<std::int32_t>(slots_.size());
        slots_.push_back(slot);
        const auto hashes = PrefixHashes(slot.data(), SlotBytes);
        for (std::size_t l = MinLength; l <= SlotBytes; ++l) {
            const std::span<const std::uint8_t> prefix(slots_.back().data(), l);
            if (Find(hashes[l - MinLength], prefix) < 0) Insert(hashes[l - MinLength], index);
        }
        return index;
    }

  private:
    static constexpr std::size_t kLengths = SlotBytes - MinLength + 1;
    struct Entry {
        std::uint32_t low = 0;  // bucket bits of the hash
        std::uint32_t high = 0; // tag bits
        std::int32_t slot = -1; // -1: empty
    };

    // Hashes of the prefixes of lengths MinLength..length, in one pass over the bytes.
    static std::array<std::uint64_t, kLengths> PrefixHashes(const std::uint8_t* bytes,
                                                            std::size_t length) {
        std::array<std::uint64_t, kLengths> out{};
        std::uint64_t h = 0x9E3779B97F4A7C15ull;
        for (std::size_t i = 0; i < length; ++i) {
            h = (h ^ bytes[i]) * 0x100000001B3ull;
            if (i + 1 >= MinLength) out[i + 1 - MinLength] = Finish(h ^ (i + 1));
        }
        return out;
    }
    static std::uint64_t Finish(std::uint64_t h) {
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        h *= 0xC4CEB9FE1A85EC53ull;
        return h ^ (h >> 33);
    }

    std::int32_t Find(std::uint64_t hash, std::span<const std::uint8_t> prefix) const {
        if (entries_.empty()) return -1;
        const std::size_t mask = entries_.size() - 1;
        const auto low = static_cast<std::uint32_t>(hash);
        const auto high = static_cast<std::uint32_t>(hash >> 32);
        std::int32_t best = -1;
        for (std::size_t at = low & mask; entries_[at].slot >= 0; at = (at + 1) & mask) {
            const Entry& entry = entries_[at];
            if (entry.low == low && entry.high == high && (best < 0 || entry.slot < best) &&
                std::memcmp(slots_[entry.slot].data(), prefix.data(), prefix.size()) == 0)
                best = entry.slot;
        }
        return best;
    }

    void Insert(std::uint64_t hash, std::int32_t slot) {
        if ((used_ + 1) * 4 > entries_.size() * 3) Grow();
        Place(entries_, Entry{static_cast<std::uint32_t>(hash),
                              static_cast<std::uint32_t>(hash >> 32), slot});
        ++used_;
    }

    static void Place(std::vector<Entry>& table, const Entry& entry) {
        const std::size_t mask = table.size() - 1;
        std::size_t at = entry.low & mask;
        while (table[at].slot >= 0)
            at = (at + 1) & mask;
        table[at] = entry;
    }

    void Grow() {
        std::vector<Entry> grown(entries_.empty() ? 1024 : entries_.size() * 2);
        for (const Entry& entry : entries_)
            if (entry.slot >= 0) Place(grown, entry);
        entries_ = std::move(grown);
    }

    std::vector<Slot> slots_;
    std::vector<Entry> entries_;
    std::size_t used_ = 0;
};

} // namespace oxa::engine::bases
