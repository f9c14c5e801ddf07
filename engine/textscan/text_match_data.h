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

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace oxa::engine::textscan {

class TextKeyIndex {
  public:
    // Which entry a key reaches when several entries carry it: the script scan takes the
    // first, the macro scan the last.
    enum class Duplicates { FirstWins, LastWins };

    TextKeyIndex() = default;
    TextKeyIndex(const bases::TextTable& table, Duplicates duplicates);

    bool empty() const { return entryOfKey_.empty(); }
    std::int32_t EntryCount() const { return static_cast<std::int32_t>(groupStart_.size()) - 1; }
    // The entry key `key` reaches; -1 when none.
    std::int32_t EntryOf(std::uint16_t key) const {
        return entryOfKey_.empty() ? -1 : entryOfKey_[key];
    }
    // The record indexes of an entry, in table order.
    std::span<const std::int32_t> Group(std::int32_t entry) const;

  private:
    std::vector<std::int32_t> entryOfKey_; // kKeyCount entries, or none for an empty table
    std::vector<std::int32_t> groupStart_; // per entry, into groupRecords_; one more at the end
    std::vector<std::int32_t> groupRecords_;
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

  private:
    std::vector<std::uint8_t> storage_;
    std::vector<std::size_t> offsets_; // of each string's first byte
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
