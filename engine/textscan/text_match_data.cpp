#include "text_match_data.h"

#include "text_limits.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace oxa::engine::textscan {

TextKeyIndex::TextKeyIndex(const bases::TextTable& table, const PrefixedStrings& strings,
                           Duplicates duplicates) {
    const auto records = static_cast<std::int32_t>(table.records.size());
    if (records == 0 || table.index.size() < 2 || table.keys.size() != table.records.size()) return;
    // The last entry only closes the last group; it is never looked up.
    const auto entries = static_cast<std::int32_t>(table.index.size()) - 1;
    entryOfKey_.assign(kKeyCount, -1);
    groupStart_.reserve(static_cast<std::size_t>(entries) + 1);
    for (std::int32_t k = 0; k < entries; ++k) {
        const bases::KeyIndexEntry& entry = table.index[static_cast<std::size_t>(k)];
        std::int32_t& slot = entryOfKey_[entry.key];
        if (slot < 0 || duplicates == Duplicates::LastWins) slot = k;
        groupStart_.push_back(static_cast<std::int32_t>(groupRecords_.size()));
        const std::int32_t first = std::clamp(entry.start, 0, records - 1);
        const std::int32_t last =
            std::clamp(table.index[static_cast<std::size_t>(k) + 1].start, 0, records - 1);
        for (std::int32_t r = first; r <= last; ++r)
            if (table.keys[static_cast<std::size_t>(r)] == entry.key) {
                const bases::TextRecord& record = table.records[static_cast<std::size_t>(r)];
                const bool hasFirst = record.groupSize[0] > 0;
                groupRecords_.push_back({r, hasFirst ? strings.GramBit(record.groups[0][0]) : -1});
            }
    }
    groupStart_.push_back(static_cast<std::int32_t>(groupRecords_.size()));
}

std::span<const GroupMember> TextKeyIndex::Group(std::int32_t entry) const {
    if (entry < 0 || entry >= EntryCount()) return {};
    const auto begin = static_cast<std::size_t>(groupStart_[static_cast<std::size_t>(entry)]);
    const auto end = static_cast<std::size_t>(groupStart_[static_cast<std::size_t>(entry) + 1]);
    return std::span<const GroupMember>(groupRecords_).subspan(begin, end - begin);
}

PrefixedStrings::PrefixedStrings(const bases::StringPool& pool) {
    std::size_t total = 0;
    for (const std::string& text : pool.strings())
        total += 4 + text.size();
    storage_.reserve(total);
    offsets_.reserve(pool.strings().size());
    for (const std::string& text : pool.strings()) {
        const auto length = static_cast<std::int32_t>(text.size());
        std::uint8_t prefix[4];
        std::memcpy(prefix, &length, 4);
        storage_.insert(storage_.end(), prefix, prefix + 4);
        offsets_.push_back(storage_.size());
        storage_.insert(storage_.end(), text.begin(), text.end());
        gramBits_.push_back(static_cast<std::int16_t>(
            text.size() < 4
                ? -1
                : LineGrams::BitOf(reinterpret_cast<const std::uint8_t*>(text.data()))));
    }
}

std::int32_t PrefixedStrings::GramBit(std::int32_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= gramBits_.size()) return -1;
    return gramBits_[static_cast<std::size_t>(index)];
}

std::int32_t LineGrams::BitOf(const std::uint8_t* four) {
    std::uint32_t value;
    std::memcpy(&value, four, 4);
    return static_cast<std::int32_t>((value * 0x9E3779B1u) >> 20); // 12 bits
}

void LineGrams::Fill(const std::uint8_t* line, std::int32_t length) {
    words_.fill(0);
    for (std::int32_t at = 0; at + 4 <= length; ++at) {
        const auto bit = static_cast<std::uint32_t>(BitOf(line + at));
        words_[bit / 64] |= std::uint64_t{1} << (bit % 64);
    }
}

const std::uint8_t* PrefixedStrings::At(std::int32_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= offsets_.size()) return nullptr;
    return storage_.data() + offsets_[static_cast<std::size_t>(index)];
}

std::int32_t PrefixedStrings::Length(std::int32_t index) const {
    const std::uint8_t* text = At(index);
    if (text == nullptr) return -1;
    std::int32_t length;
    std::memcpy(&length, text - 4, 4);
    return length;
}

TextMatchData::TextMatchData(const bases::BaseTables& tables)
    : tables(tables), strings(tables.TextStrings()),
      scripts(tables.Scripts(), strings, TextKeyIndex::Duplicates::FirstWins),
      macros(tables.Macros(), strings, TextKeyIndex::Duplicates::LastWins) {}

namespace {

struct Fingerprint {
    std::size_t scripts = 0, scriptIndex = 0, macros = 0, macroIndex = 0, strings = 0;
    bool operator==(const Fingerprint&) const = default;
};

Fingerprint FingerprintOf(const bases::BaseTables& tables) {
    return {tables.Scripts().records.size(), tables.Scripts().index.size(),
            tables.Macros().records.size(), tables.Macros().index.size(),
            static_cast<std::size_t>(tables.TextStrings().size())};
}

} // namespace

std::shared_ptr<const TextMatchData> EngineTextMatchData() {
    static std::mutex mutex;
    static std::shared_ptr<const TextMatchData> cached;
    static Fingerprint cachedFingerprint;
    const bases::BaseTables& tables = bases::EngineTables();
    const Fingerprint now = FingerprintOf(tables);
    std::lock_guard lock(mutex);
    if (cached == nullptr || !(cachedFingerprint == now)) {
        cached = std::make_shared<const TextMatchData>(tables);
        cachedFingerprint = now;
    }
    return cached;
}

} // namespace oxa::engine::textscan
