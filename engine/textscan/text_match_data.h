// What the script and macro matchers derive once from the base tables: a direct lookup from a
// two-byte key to its key-index entry and that entry's records, and the record strings in the
// length-prefixed form the substring search takes.
//
// The tables' key index (bases/text_sort.h) holds one entry per key in ascending order and a
// closing entry; the records of entry k are those from Start(k) to Start(k + 1) inclusive whose
// key equals Key(k). Looking a key up among the entries costs a search per text position;
// here it is one array access, and each entry's records are listed in table order.
#pragma once

#include "bases/base_tables.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace oxa::engine::textscan {

class PrefixedStrings;

// A record of a key group, with the line-filter bit of its first string (-1: none to test).
struct GroupMember {
    std::int32_t record;
    std::int32_t firstGram;
};

class TextKeyIndex {
  public:
    // Which entry a key reaches when several entries carry it: the script scan takes the
    // first, the macro scan the last.
    enum class Duplicates { FirstWins, LastWins };

    TextKeyIndex() = default;
    TextKeyIndex(const bases::TextTable& table, const PrefixedStrings& strings,
                 Duplicates duplicates);

    bool empty() const { return entryOfKey_.empty(); }
    std::int32_t EntryCount() const { return static_cast<std::int32_t>(groupStart_.size()) - 1; }
    // The entry key `key` reaches; -1 when none.
    std::int32_t EntryOf(std::uint16_t key) const {
        return entryOfKey_.empty() ? -1 : entryOfKey_[key];
    }
    // The records of an entry, in table order.
    std::span<const GroupMember> Group(std::int32_t entry) const;

  private:
    std::vector<std::int32_t> entryOfKey_; // kKeyCount entries, or none for an empty table
    std::vector<std::int32_t> groupStart_; // per entry, into groupRecords_; one more at the end
    std::vector<GroupMember> groupRecords_;
};

// The text strings with a 4-byte length before each, as the substring search reads them.
class PrefixedStrings {
  public:
    PrefixedStrings() = default;
    explicit PrefixedStrings(const bases::StringPool& pool);
    // The first byte of string `index`, its length in the four bytes before it; null for an
    // index outside the pool.
    const std::uint8_t* At(std::int32_t index) const;
    std::int32_t Length(std::int32_t index) const;
    // The line-filter bit of the string's first four bytes (LineGrams); -1 for a string
    // shorter than four bytes or an index outside the pool.
    std::int32_t GramBit(std::int32_t index) const;

  private:
    std::vector<std::uint8_t> storage_;
    std::vector<std::size_t> offsets_; // of each string's first byte
    std::vector<std::int16_t> gramBits_;
};

// The four-byte sequences of one line, as a 4,096-bit set: a string whose first four bytes
// are not in the set does not occur in the line, so most record strings are ruled out
// without a substring search. A bit that is set proves nothing; the search then decides.
class LineGrams {
  public:
    static constexpr std::uint32_t kBits = 4096;
    static std::int32_t BitOf(const std::uint8_t* four);
    void Fill(const std::uint8_t* line, std::int32_t length);
    bool MayHold(std::int32_t bit) const {
        return bit < 0 || (words_[static_cast<std::size_t>(bit) / 64] >> (bit % 64) & 1) != 0;
    }

  private:
    std::array<std::uint64_t, kBits / 64> words_{};
};

struct TextMatchData {
    explicit TextMatchData(const bases::BaseTables& tables);
    const bases::BaseTables& tables;
    PrefixedStrings strings;
    TextKeyIndex scripts;
    TextKeyIndex macros;
};

// The data of the engine's tables, built at first use and again whenever the tables have
// grown since (a repeated first initialisation loads more).
std::shared_ptr<const TextMatchData> EngineTextMatchData();

} // namespace oxa::engine::textscan
