// "SCR1" and "SMC1": script and macro records, one layout for both.
#include "payload_cursor.h"
#include "payload_parsers.h"

#include <vector>

namespace oxa::engine::bases {
namespace {

struct StagedRecord {
    std::span<const std::uint8_t> name;
    std::uint8_t groupCount = 0;
    std::array<std::uint8_t, kMaxGroups> groupSize{};
    std::size_t firstString = 0; // into the staged strings, group 1 then group 2
};

struct Staged {
    std::vector<StagedRecord> records;
    std::vector<std::span<const std::uint8_t>> strings;
};

std::expected<void, std::string> ReadRecord(PayloadCursor& in, Staged& staged) {
    StagedRecord r;
    r.name = in.ShortString();
    r.groupCount = in.U8();
    r.groupSize[0] = in.U8();
    r.groupSize[1] = in.U8(); // both size bytes are always present
    if (!in.ok()) return std::unexpected(std::string("record runs past the end"));
    if (r.groupCount > kMaxGroups)
        return std::unexpected(Describe("group count %u exceeds %zu", r.groupCount, kMaxGroups));
    for (std::size_t g = 0; g < kMaxGroups; ++g)
        if (r.groupSize[g] > kMaxGroupStrings)
            return std::unexpected(Describe("group %zu holds %u strings, more than %zu", g + 1,
                                            r.groupSize[g], kMaxGroupStrings));
    r.firstString = staged.strings.size();
    for (std::size_t g = 0; g < r.groupCount; ++g) {
        for (std::size_t s = 0; s < r.groupSize[g]; ++s) {
            const auto text = in.ShortString();
            if (!in.ok())
                return std::unexpected(
                    Describe("group %zu string %zu runs past the end", g + 1, s + 1));
            staged.strings.push_back(text);
        }
    }
    staged.records.push_back(r);
    return {};
}

// The key of a record: the first two bytes of its first string, first byte low.
std::uint16_t KeyOf(std::string_view text) {
    const auto low = static_cast<std::uint8_t>(text[0]);
    const auto high = text.size() > 1 ? static_cast<std::uint8_t>(text[1]) : 0;
    return static_cast<std::uint16_t>(low | (high << 8));
}

void Commit(const Staged& staged, TextTable& table, BaseTables& tables) {
    const std::size_t first = table.records.size();
    table.records.resize(first + staged.records.size());
    table.keys.resize(first + staged.records.size());
    StringPool& pool = tables.MutableTextStrings();
    for (std::size_t r = 0; r < staged.records.size(); ++r) {
        const StagedRecord& in = staged.records[r];
        TextRecord& out = table.records[first + r];
        std::uint16_t& key = table.keys[first + r];
        out.nameIndex = tables.AddName(TextOf(in.name));
        out.groupCount = in.groupCount;
        out.groupSize = in.groupSize;
        std::size_t next = in.firstString;
        for (std::size_t g = 0; g < in.groupCount; ++g) {
            for (std::size_t s = 0; s < in.groupSize[g]; ++s) {
                const std::string_view text = TextOf(staged.strings[next++]);
                if (text.empty()) {
                    out.groups[g][s] = -1;
                    continue;
                }
                if (g == 0 && s == 0) key = KeyOf(text);
                out.groups[g][s] = pool.Intern(text);
            }
        }
    }
}

ParseResult ParseText(std::span<const std::uint8_t> payload, PayloadKind kind, const char* tag,
                      TextTable& table, BaseTables& tables) {
    PayloadCursor in(payload);
    if (KindOfPayload(in.Bytes(4)) != kind) return std::unexpected(Describe("%s: wrong tag", tag));
    const std::uint32_t count = in.U32();
    if (!in.CanHold(count, kMinTextRecordBytes) || count > kMaxRecordTotal)
        return std::unexpected(Describe("%s: record count %u exceeds what %zu bytes hold", tag,
                                        count, payload.size()));
    Staged staged;
    staged.records.reserve(count);
    for (std::uint32_t r = 0; r < count; ++r) {
        const std::size_t at = in.position();
        if (auto read = ReadRecord(in, staged); !read)
            return std::unexpected(
                Describe("%s: record %u at offset %zu: %s", tag, r, at, read.error().c_str()));
    }
    Commit(staged, table, tables);
    return static_cast<std::int32_t>(count);
}

} // namespace

ParseResult ParseScr1(std::span<const std::uint8_t> payload, BaseTables& tables) {
    return ParseText(payload, PayloadKind::Scr1, "SCR1", tables.MutableScripts(), tables);
}

ParseResult ParseSmc1(std::span<const std::uint8_t> payload, BaseTables& tables) {
    return ParseText(payload, PayloadKind::Smc1, "SMC1", tables.MutableMacros(), tables);
}

} // namespace oxa::engine::bases
