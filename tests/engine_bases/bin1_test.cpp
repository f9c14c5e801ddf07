#include "payload_builder.h"
#include "payload_parsers.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace oxa::engine::bases {
namespace {

using testing::PayloadBuilder;
using testing::Repeat;

// One BIN1 record with the given kind and one segment per pattern (kind 1, area 1).
PayloadBuilder& Record(PayloadBuilder& b, std::string_view name, std::uint8_t kind,
                       const std::vector<std::vector<std::uint8_t>>& patterns,
                       std::uint8_t cureCount = 0) {
    b.Short(name).U8(kind).U8(static_cast<std::uint8_t>(patterns.size())).U8(cureCount).U32(0);
    for (const auto& pattern : patterns)
        b.Segment(1, 1, 1, 0, 0, pattern);
    for (std::uint8_t i = 0; i < cureCount; ++i)
        b.Cure(1, 12, {10 + i, 0, 0, 0, 0}, i);
    return b;
}

TEST(Bin1, FieldsLandInTheTables) {
    PayloadBuilder b("BIN1");
    b.U32(1).Short("Win32/Test.A").U8(3).U8(2).U8(1).U32(4096);
    b.Segment(2, 5, -7, 0x1234, 0x00430001, {'M', 'Z'});
    b.Segment(9, 9, 16, 0, 1, {});
    b.Cure(7, 18, {1, 2, 3, 4, 5}, 1);
    BaseTables t;
    ASSERT_EQ(ParseBin1(b.bytes(), t), 1);
    ASSERT_EQ(t.Win32Records().size(), 1u);
    const BinRecord& r = t.Win32Records()[0];
    EXPECT_EQ(t.NameAt(r.nameIndex), "Win32/Test.A");
    EXPECT_EQ(r.segmentCount, 2);
    EXPECT_EQ(r.cureCount, 1);
    EXPECT_EQ(r.maxCureSize, 4096u);
    const SegmentRec& s = t.Segments()[r.segmentRefs[0]];
    EXPECT_EQ(s.kind, 2);
    EXPECT_EQ(s.area, 5);
    EXPECT_EQ(s.patternLength, 2);
    EXPECT_EQ(s.offset, -7);
    EXPECT_EQ(s.range, 0x1234);
    EXPECT_EQ(s.linkFlags, 0x00430001u);
    EXPECT_EQ(0, std::memcmp(t.PatternOf(s), "MZ\0\0", 4));
    EXPECT_EQ(t.PatternOf(t.Segments()[r.segmentRefs[1]]), nullptr); // length 0
    EXPECT_EQ(t.Patterns16().size(), 2u);                            // length 0 still takes a slot
    const CureItem& c = t.CureItems()[r.cureRefs[0]];
    EXPECT_EQ(c.area, 7);
    EXPECT_EQ(c.operation, 18);
    EXPECT_EQ(c.link, 1); // read last, kept beside the operation
    EXPECT_EQ(std::make_tuple(c.a, c.b, c.c, c.d, c.e), std::make_tuple(1, 2, 3, 4, 5));
}

TEST(Bin1, RecordKindChoosesTheTable) {
    struct Case {
        std::uint8_t kind;
        std::size_t dos, win32;
        std::int32_t counted;
    };
    for (const Case c : {Case{0, 1, 0, 1}, Case{1, 1, 0, 1}, Case{2, 0, 1, 1}, Case{5, 0, 1, 1},
                         Case{6, 0, 0, 0}, Case{7, 0, 0, 0}, Case{255, 0, 0, 0}}) {
        SCOPED_TRACE(c.kind);
        PayloadBuilder b("BIN1");
        Record(b.U32(1), "N", c.kind, {Repeat(1, 4)}, 1);
        BaseTables t;
        EXPECT_EQ(ParseBin1(b.bytes(), t), c.counted);
        EXPECT_EQ(t.DosRecords().size(), c.dos);
        EXPECT_EQ(t.Win32Records().size(), c.win32);
        // Every record leaves its name, segments and items, kept or not.
        EXPECT_EQ(t.DetectionNames().size(), 1u);
        EXPECT_EQ(t.Segments().size(), 1u);
        EXPECT_EQ(t.CureItems().size(), 1u);
    }
}

TEST(Bin1, PatternSharing) {
    const auto p20 = Repeat(0xAB, 20);
    auto p25 = Repeat(0xAB, 25);
    p25[24] = 0x01;
    const auto p8 = Repeat(0x55, 8);
    auto p40 = Repeat(0x77, 40);
    PayloadBuilder b("BIN1");
    b.U32(6);
    Record(b, "a", 2, {p20, p8});
    Record(b, "b", 2, {p20, p8}); // same 20 bytes: shared; same 8 bytes: a new slot
    Record(b, "c", 2, {p25});     // its first 20 bytes equal slot 0, but it is longer: new slot
    Record(b, "d", 2, {Repeat(0xAB, 24)}); // slot 0 has zeros past byte 20; slot 1 fits
    Record(b, "e", 2, {p40});
    auto p36 = Repeat(0x77, 36);
    Record(b, "f", 2, {p36}); // the first 36 bytes of the 40-byte slot
    BaseTables t;
    ASSERT_EQ(ParseBin1(b.bytes(), t), 6);
    const auto& seg = t.Segments();
    EXPECT_EQ(seg[0].patternIndex, 0);
    EXPECT_EQ(seg[2].patternIndex, 0);
    EXPECT_NE(seg[1].patternIndex, seg[3].patternIndex);
    EXPECT_EQ(t.Patterns16().size(), 2u);
    // "d" (24 x AB) matches slot 2 (25 bytes, first 24 are AB), the first such slot.
    EXPECT_EQ(seg[4].patternIndex, 1);
    EXPECT_EQ(seg[5].patternIndex, 1);
    EXPECT_EQ(t.Patterns32().size(), 2u);
    EXPECT_EQ(seg[6].patternIndex, 0);
    EXPECT_EQ(seg[7].patternIndex, 0);
    EXPECT_EQ(t.Patterns64().size(), 1u);
}

TEST(Bin1, SharingReachesIntoZeroPaddingAndAcrossPayloads) {
    auto p20 = Repeat(0xCD, 20);
    auto p24 = p20;
    p24.resize(24, 0); // the 20-byte pattern followed by four zeros
    PayloadBuilder first("BIN1");
    Record(first.U32(1), "x", 2, {p20});
    PayloadBuilder second("BIN1");
    Record(second.U32(1), "y", 2, {p24});
    BaseTables t;
    ASSERT_TRUE(ParseBin1(first.bytes(), t));
    ASSERT_TRUE(ParseBin1(second.bytes(), t));
    EXPECT_EQ(t.Patterns32().size(), 1u);
    EXPECT_EQ(t.Segments()[1].patternIndex, 0);
}

TEST(Bin1, LongNamesAreCutAt47Bytes) {
    const std::string longName(200, 'n');
    PayloadBuilder b("BIN1");
    Record(b.U32(2), longName, 0, {});
    b.U8(5).Text(std::string_view("ab\0cd", 5)); // text up to the first zero
    b.U8(0).U8(0).U8(0).U32(0);
    BaseTables t;
    ASSERT_EQ(ParseBin1(b.bytes(), t), 2);
    EXPECT_EQ(t.NameAt(0), std::string(47, 'n'));
    EXPECT_EQ(t.NameAt(1), "ab");
}

TEST(Bin1, MalformedPayloadsAreRejectedWhole) {
    const auto good = [] {
        PayloadBuilder b("BIN1");
        Record(b.U32(2), "good", 2, {Repeat(1, 20)}, 1);
        return b;
    };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> payload;
    };
    std::vector<Case> cases;
    {
        PayloadBuilder b = good();
        cases.push_back({"second record missing", b.bytes()});
    }
    {
        PayloadBuilder b("BIN1");
        cases.push_back({"huge count", b.U32(0xFFFFFFFF).Bytes(Repeat(0, 64)).bytes()});
    }
    {
        PayloadBuilder b = good();
        Record(b, "six", 2, {{}, {}, {}, {}, {}, {}});
        cases.push_back({"six segments", b.bytes()});
    }
    {
        PayloadBuilder b = good();
        Record(b, "six", 2, {}, 6);
        cases.push_back({"six cure items", b.bytes()});
    }
    {
        PayloadBuilder b = good();
        Record(b, "long", 2, {Repeat(9, 65)});
        cases.push_back({"65-byte pattern", b.bytes()});
    }
    {
        PayloadBuilder b = good();
        Record(b, "cut", 2, {Repeat(9, 30)}, 2);
        cases.push_back({"last cure item cut", testing::Truncated(b, 1)});
    }
    {
        PayloadBuilder b = good();
        b.Short("x").U8(2).U8(1).U8(0).U32(0).U8(1).U8(1).U8(40).I32(1).U16(0).U32(0);
        cases.push_back({"pattern runs past the end", b.Bytes(Repeat(1, 39)).bytes()});
    }
    {
        PayloadBuilder b = good();
        cases.push_back({"name runs past the end", b.U8(200).Text("abc").bytes()});
    }
    cases.push_back({"wrong tag", PayloadBuilder("BIN2").U32(0).bytes()});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BaseTables t;
        PayloadBuilder earlier("BIN1");
        Record(earlier.U32(1), "earlier", 0, {Repeat(3, 40)});
        ASSERT_TRUE(ParseBin1(earlier.bytes(), t));
        const auto before = testing::TableSizes(t);
        const auto result = ParseBin1(c.payload, t);
        EXPECT_FALSE(result);
        EXPECT_EQ(testing::TableSizes(t), before);
    }
}

// A rejected payload whose early records shared and added long patterns leaves sharing as it
// was: a later payload with the same patterns gets the slots it would have got without it
// (an entry left behind for a slot taken back would answer with a slot that no longer exists).
TEST(Bin1, RejectedPayloadLeavesPatternSharingAsItWas) {
    const auto p20 = Repeat(0x31, 20);
    const auto p40 = Repeat(0x42, 40);
    const auto p30 = Repeat(0x53, 30);
    BaseTables t;
    PayloadBuilder earlier("BIN1");
    Record(earlier.U32(1), "earlier", 2, {p20});
    ASSERT_EQ(ParseBin1(earlier.bytes(), t), 1);

    PayloadBuilder rejected("BIN1");
    Record(rejected.U32(3), "r1", 2, {p30, p40, p20}, 1);
    Record(rejected, "r2", 0, {Repeat(0x64, 60)});
    Record(rejected, "r3", 2, {Repeat(9, 65)}); // too long: the whole payload is refused
    const auto before = testing::TableSizes(t);
    EXPECT_FALSE(ParseBin1(rejected.bytes(), t));
    EXPECT_EQ(testing::TableSizes(t), before);

    PayloadBuilder later("BIN1");
    Record(later.U32(1), "later", 2, {p40, p30, p20});
    ASSERT_EQ(ParseBin1(later.bytes(), t), 1);
    const auto& seg = t.Segments();
    ASSERT_EQ(seg.size(), 4u);
    EXPECT_EQ(seg[1].patternIndex, 0); // the first 40-byte slot
    EXPECT_EQ(seg[2].patternIndex, 1); // a new 30-byte slot after the earlier 20-byte one
    EXPECT_EQ(seg[3].patternIndex, 0); // shared with "earlier"
    ASSERT_EQ(t.Patterns64().size(), 1u);
    ASSERT_EQ(t.Patterns32().size(), 2u);
    EXPECT_TRUE(std::equal(p40.begin(), p40.end(), t.PatternOf(seg[1])));
    EXPECT_TRUE(std::equal(p30.begin(), p30.end(), t.PatternOf(seg[2])));
    EXPECT_EQ(t.NameAt(t.Win32Records().back().nameIndex), "later");
}

TEST(Bin1, EmptyCountAndTrailingBytes) {
    BaseTables t;
    EXPECT_EQ(ParseBin1(PayloadBuilder("BIN1").U32(0).bytes(), t), 0);
    PayloadBuilder b("BIN1");
    Record(b.U32(1), "r", 0, {Repeat(1, 2)});
    b.Text("padding");
    EXPECT_EQ(ParseBin1(b.bytes(), t), 1);
}

} // namespace
} // namespace oxa::engine::bases
