#include "payload_builder.h"
#include "payload_parsers.h"
#include "text_sort.h"

#include <gtest/gtest.h>

namespace oxa::engine::bases {
namespace {

using testing::PayloadBuilder;

// A script record: name, then groups of strings.
void Record(PayloadBuilder& b, std::string_view name,
            const std::vector<std::vector<std::string>>& groups) {
    b.Short(name).U8(static_cast<std::uint8_t>(groups.size()));
    b.U8(groups.size() > 0 ? static_cast<std::uint8_t>(groups[0].size()) : 0);
    b.U8(groups.size() > 1 ? static_cast<std::uint8_t>(groups[1].size()) : 0);
    for (const auto& group : groups)
        for (const auto& text : group)
            b.Short(text);
}

struct Parser {
    const char* tag;
    ParseResult (*parse)(std::span<const std::uint8_t>, BaseTables&);
    const TextTable& (BaseTables::*table)() const;
};
constexpr Parser kParsers[] = {{"SCR1", &ParseScr1, &BaseTables::Scripts},
                               {"SMC1", &ParseSmc1, &BaseTables::Macros}};

TEST(TextRecords, KeysGroupsAndSharedStrings) {
    for (const Parser& parser : kParsers) {
        SCOPED_TRACE(parser.tag);
        PayloadBuilder b(parser.tag);
        b.U32(4);
        Record(b, "one", {{"A"}});
        Record(b, "two", {{"SET", "", "RUN"}, {"RUN"}});
        Record(b, "three", {{}, {"X"}});
        Record(b, "four", {{std::string("\0Z", 2), "Q"}});
        BaseTables t;
        ASSERT_EQ(parser.parse(b.bytes(), t), 4);
        const TextTable& table = (t.*parser.table)();
        ASSERT_EQ(table.records.size(), 4u);
        EXPECT_EQ(table.keys[0], 0x0041); // one character: high byte 0
        EXPECT_EQ(table.keys[1], 0x4553); // "SE", first byte low
        EXPECT_EQ(table.keys[2], 0);      // empty first group
        EXPECT_EQ(table.keys[3], 0);      // an empty text (zero first byte) gives no key
        const TextRecord& two = table.records[1];
        EXPECT_EQ(two.groupCount, 2);
        EXPECT_EQ(two.groupSize[0], 3);
        EXPECT_EQ(two.groupSize[1], 1);
        EXPECT_EQ(two.groups[0][1], -1);
        EXPECT_EQ(two.groups[0][2], two.groups[1][0]); // "RUN" stored once
        EXPECT_EQ(t.TextStrings()[two.groups[0][0]], "SET");
        EXPECT_EQ(table.records[3].groups[0][0], -1);
        EXPECT_EQ(t.TextStrings().size(), 5); // A, SET, RUN, X, Q
        EXPECT_EQ(t.NameAt(table.records[2].nameIndex), "three");
    }
}

TEST(TextRecords, GroupSizeByteIsPresentWithoutItsGroup) {
    PayloadBuilder b("SCR1");
    b.U32(1).Short("g").U8(1).U8(1).U8(7).Short("ONLY"); // group 2 has a size but is not read
    BaseTables t;
    ASSERT_EQ(ParseScr1(b.bytes(), t), 1);
    EXPECT_EQ(t.Scripts().records[0].groupSize[1], 7);
}

TEST(TextRecords, MalformedPayloadsAreRejectedWhole) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> payload;
    };
    const std::vector<Case> cases = {
        {"three groups", PayloadBuilder("SCR1").U32(1).Short("n").U8(3).U8(0).U8(0).bytes()},
        {"33 strings", PayloadBuilder("SCR1").U32(1).Short("n").U8(1).U8(33).U8(0).bytes()},
        {"string cut",
         PayloadBuilder("SCR1").U32(1).Short("n").U8(1).U8(1).U8(0).U8(9).Text("abc").bytes()},
        {"size bytes missing", PayloadBuilder("SCR1").U32(1).Short("n").U8(1).bytes()},
        {"huge count", PayloadBuilder("SCR1").U32(0x40000000).Short("n").U8(0).U8(0).U8(0).bytes()},
        {"tag of the other kind", PayloadBuilder("SMC1").U32(0).bytes()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BaseTables t;
        PayloadBuilder earlier("SCR1");
        Record(earlier.U32(1), "earlier", {{"E"}});
        ASSERT_TRUE(ParseScr1(earlier.bytes(), t));
        const auto before = testing::TableSizes(t);
        EXPECT_FALSE(ParseScr1(c.payload, t));
        EXPECT_EQ(testing::TableSizes(t), before);
    }
}

// Key orders of a table after the sort, with the index.
struct SortCase {
    const char* what;
    std::vector<std::uint16_t> keys;
    std::vector<int> order; // original record of each final position
    std::vector<std::pair<std::uint16_t, int>> index;
};

TEST(TextSort, OrdersAndIndexes) {
    const std::vector<SortCase> cases = {
        {"one record", {0x4141}, {0}, {{0x4141, 0}, {0x4141, 0}}},
        // Two records are sorted too, so the second record stays reachable.
        {"two descending", {0x4242, 0x4141}, {1, 0}, {{0x4141, 0}, {0x4242, 1}, {0x4242, 1}}},
        {"two ascending", {0x4141, 0x4242}, {0, 1}, {{0x4141, 0}, {0x4242, 1}, {0x4242, 1}}},
        // Equal keys leave in the exchange sort's order: the 3 jumps the two 5s' first.
        {"unstable", {5, 5, 3}, {2, 1, 0}, {{3, 0}, {5, 1}, {5, 2}}},
        {"equal", {7, 7, 7}, {0, 1, 2}, {{7, 0}, {7, 2}}},
    };
    for (const SortCase& c : cases) {
        SCOPED_TRACE(c.what);
        TextTable table;
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            TextRecord record;
            record.nameIndex = static_cast<std::int32_t>(i);
            table.records.push_back(record);
            table.keys.push_back(c.keys[i]);
        }
        SortTextTable(table);
        std::vector<int> order;
        for (const TextRecord& r : table.records)
            order.push_back(r.nameIndex);
        EXPECT_EQ(order, c.order);
        std::vector<std::pair<std::uint16_t, int>> index;
        for (const KeyIndexEntry& e : table.index)
            index.emplace_back(e.key, e.start);
        EXPECT_EQ(index, c.index);
    }
}

TEST(TextSort, EmptyTableHasNoIndex) {
    TextTable table;
    SortTextTable(table);
    EXPECT_TRUE(table.index.empty());
}

} // namespace
} // namespace oxa::engine::bases
