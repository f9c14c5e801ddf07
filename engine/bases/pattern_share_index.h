// A pattern table whose slots are shared between equal patterns.
//
// The sharing rule: a new pattern P of length L reuses the first slot (lowest index) whose
// first L bytes equal P, else it takes a new zero-padded slot. Searching the slots one by one
// is quadratic over a base; this index answers the same question from a hash set.
//
// Let the stripped length of a byte string be its length without trailing zero bytes, and
// Ls the stripped length of a slot. A slot S matches P in one of two ways:
//   - Ls <= L: S[0..L) is S's stripped bytes followed by zeros, so S matches exactly when
//     its stripped bytes equal P's. Every slot is entered once under its stripped bytes.
//   - Ls > L: P is a proper prefix of S's stripped bytes. Every slot is entered under
//     (L, S[0..L)) for each length L the table holds (MinLength..SlotBytes) below Ls.
// A lookup probes both keys and keeps the lowest slot that really matches (bytes compared),
// so it yields exactly the slot of the linear search. An entry is only made when no earlier
// slot already answers that key; keys of slots whose prefix is a trailing-zero run are never
// entered, which halves the entries of typical patterns.
//
// Entries are (32-bit tag, slot) pairs in open addressing with linear probing; the tag's low
// bit tells the two kinds of key apart, and the tag alone places an entry, so the set can grow
// without the slots' bytes.
#pragma once

#include "oxa/platform/large_memory.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace oxa::engine::bases {

template <std::size_t SlotBytes, std::size_t MinLength> class PatternShareIndex {
  public:
    using Slot = std::array<std::uint8_t, SlotBytes>;
    template <class T> using Table = std::vector<T, platform::LargeAllocator<T>>;

    const Table<Slot>& slots() const { return slots_; }

    // Room for `more` slots ahead of a run of additions: the slots, and entries for a typical
    // half of the prefix lengths each (the set still grows past that when needed).
    void Reserve(std::size_t more) {
        slots_.reserve(slots_.size() + more);
        const std::size_t wanted = (used_ + more * (kLengths / 2 + 1)) * 4 / 3 + 1;
        if (wanted <= entries_.size()) return;
        std::size_t size = entries_.empty() ? 1024 : entries_.size();
        while (size < wanted)
            size *= 2;
        Rehash(size);
    }

    // The slot for `pattern` (MinLength..SlotBytes bytes): the first equal one, or a new one.
    std::int32_t FindOrAdd(std::span<const std::uint8_t> pattern) {
        const std::size_t length = pattern.size();
        const std::size_t stripped = Stripped(pattern);
        std::int32_t found = Find(StrippedTag(pattern.first(stripped)), pattern, true);
        const std::int32_t prefixFound = Find(PrefixTag(pattern), pattern, false);
        if (prefixFound >= 0 && (found < 0 || prefixFound < found)) found = prefixFound;
        if (found >= 0) return found;

        Slot slot{};
        std::memcpy(slot.data(), pattern.data(), length);
        const auto index = static_cast<std::int32_t>(slots_.size());
        slots_.push_back(slot);
        const std::span<const std::uint8_t> stored(slots_.back().data(), SlotBytes);
        const std::size_t strippedSlot = stripped; // the padding adds only zeros
        if ((used_ + kLengths + 1) * 4 > entries_.size() * 3) Grow();
        InsertIfNew(StrippedTag(stored.first(strippedSlot)), stored.first(strippedSlot), true,
                    index);
        const auto hashes = PrefixHashes(stored.data(), strippedSlot);
        for (std::size_t l = MinLength; l < strippedSlot; ++l)
            InsertIfNew(PrefixTagOf(hashes[l - MinLength]), stored.first(l), false, index);
        return index;
    }

    // Takes back every slot from `count` on, as if they had never been added: entries are
    // only ever made for new slots, so dropping those of the slots taken back leaves exactly
    // the entries made before them.
    void TruncateTo(std::size_t count) {
        if (count >= slots_.size()) return;
        slots_.resize(count);
        Table<Entry> kept(entries_.size());
        entries_.swap(kept);
        used_ = 0;
        const std::size_t mask = entries_.size() - 1;
        for (const Entry& entry : kept) {
            if (entry.slot < 0 || static_cast<std::size_t>(entry.slot) >= count) continue;
            std::size_t at = Bucket(entry.tag);
            while (entries_[at].slot >= 0)
                at = (at + 1) & mask;
            entries_[at] = entry;
            ++used_;
        }
    }

  private:
    static constexpr std::size_t kLengths = SlotBytes - MinLength + 1;
    struct Entry {
        std::uint32_t tag = 0;
        std::int32_t slot = -1; // -1: empty
    };

    static std::size_t Stripped(std::span<const std::uint8_t> bytes) {
        std::size_t n = bytes.size();
        while (n > 0 && bytes[n - 1] == 0)
            --n;
        return n;
    }

    static std::uint64_t Mix(std::uint64_t h) {
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        h *= 0xC4CEB9FE1A85EC53ull;
        return h ^ (h >> 33);
    }
    static std::uint64_t Step(std::uint64_t h, std::uint8_t byte) {
        return (h ^ byte) * 0x100000001B3ull;
    }

    // Hashes of the prefixes of lengths MinLength..length-1 of `bytes`, in one pass.
    static std::array<std::uint64_t, kLengths> PrefixHashes(const std::uint8_t* bytes,
                                                            std::size_t length) {
        std::array<std::uint64_t, kLengths> out{};
        std::uint64_t h = 0x9E3779B97F4A7C15ull;
        for (std::size_t i = 0; i < length; ++i) {
            h = Step(h, bytes[i]);
            if (i + 1 >= MinLength) out[i + 1 - MinLength] = Mix(h ^ (i + 1));
        }
        return out;
    }
    static std::uint32_t PrefixTagOf(std::uint64_t hash) {
        return static_cast<std::uint32_t>(hash >> 32) & ~1u;
    }
    static std::uint32_t PrefixTag(std::span<const std::uint8_t> pattern) {
        return PrefixTagOf(
            PrefixHashes(pattern.data(), pattern.size())[pattern.size() - MinLength]);
    }
    static std::uint32_t StrippedTag(std::span<const std::uint8_t> stripped) {
        std::uint64_t h = 0x2545F4914F6CDD1Dull;
        for (const std::uint8_t byte : stripped)
            h = Step(h, byte);
        return static_cast<std::uint32_t>(Mix(h ^ stripped.size()) >> 32) | 1u;
    }
    std::size_t Bucket(std::uint32_t tag) const {
        return (tag * 0x9E3779B1u) & (entries_.size() - 1);
    }

    // Does `slot` answer the key? Stripped keys: the slot's stripped bytes equal `bytes`
    // (the stripped pattern) — checked as: slot[0..n) equal and zeros after. Prefix keys: the
    // slot's first bytes equal `bytes`.
    bool Answers(std::int32_t slot, std::span<const std::uint8_t> bytes, bool strippedKey) const {
        const Slot& s = slots_[slot];
        if (std::memcmp(s.data(), bytes.data(), bytes.size()) != 0) return false;
        if (!strippedKey) return true;
        for (std::size_t i = bytes.size(); i < SlotBytes; ++i)
            if (s[i] != 0) return false;
        return true;
    }

    // The lowest slot entered under `tag` that really matches `pattern`.
    std::int32_t Find(std::uint32_t tag, std::span<const std::uint8_t> pattern,
                      bool strippedKey) const {
        if (entries_.empty()) return -1;
        const std::span<const std::uint8_t> bytes =
            strippedKey ? pattern.first(Stripped(pattern)) : pattern;
        const std::size_t mask = entries_.size() - 1;
        std::int32_t best = -1;
        for (std::size_t at = Bucket(tag); entries_[at].slot >= 0; at = (at + 1) & mask) {
            const Entry& entry = entries_[at];
            if (entry.tag == tag && (best < 0 || entry.slot < best) &&
                Answers(entry.slot, bytes, strippedKey))
                best = entry.slot;
        }
        return best;
    }

    void InsertIfNew(std::uint32_t tag, std::span<const std::uint8_t> bytes, bool strippedKey,
                     std::int32_t slot) {
        const std::size_t mask = entries_.size() - 1;
        std::size_t at = Bucket(tag);
        for (; entries_[at].slot >= 0; at = (at + 1) & mask)
            if (entries_[at].tag == tag && Answers(entries_[at].slot, bytes, strippedKey)) return;
        entries_[at] = Entry{tag, slot};
        ++used_;
    }

    void Grow() { Rehash(entries_.empty() ? 1024 : entries_.size() * 2); }

    void Rehash(std::size_t size) {
        Table<Entry> grown(size);
        const std::size_t mask = grown.size() - 1;
        entries_.swap(grown);
        for (const Entry& entry : grown) {
            if (entry.slot < 0) continue;
            std::size_t at = Bucket(entry.tag);
            while (entries_[at].slot >= 0)
                at = (at + 1) & mask;
            entries_[at] = entry;
        }
    }

    Table<Slot> slots_;
    Table<Entry> entries_;
    std::size_t used_ = 0;
};

} // namespace oxa::engine::bases
