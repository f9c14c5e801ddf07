// Hostile bases: offsets, ranges, counts and links at their extremes. Under ASan every
// access stays inside the records and buffers; the answers are those of bounded reads.
#include "signature_fixture.h"

#include <functional>
#include <gtest/gtest.h>

namespace oxa::engine::signatures::test {
namespace {

std::vector<std::uint8_t> DecodePattern(std::uint32_t mode, std::uint32_t count) {
    std::vector<std::uint8_t> p(16, 0);
    p[0] = 0x5A;
    std::memcpy(p.data() + 8, &mode, 4);
    std::memcpy(p.data() + 12, &count, 4);
    return p;
}

int Scan(const std::vector<std::vector<Seg>>& records, const std::function<void(Records&)>& fill = {}) {
    TableBuilder builder;
    for (const auto& segments : records) builder.Add(Table::Win32, "H", segments);
    const TEngineFunctions services = RealServices();
    const SignatureIndex index(builder.tables(), builder.tables().Win32Records());
    int detection = -1;
    for (const bool prefilter : {false, true}) {
        Records r;
        if (fill) fill(r);
        ScanEnvironment env = Environment(builder.tables(), services);
        env.usePrefilter = prefilter;
        env.win32Index = &index;
        ScanWin32(1, *r.object, *r.work, env);
        if (detection >= 0) {
            EXPECT_EQ(detection, r.object->Detection) << "prefilter differs";
        }
        detection = r.object->Detection;
    }
    return detection;
}

TEST(HostileBaseTest, PositionZeroReadsTheByteBeforeOnlyInsideTheRecord) {
    // ObjectWindow1 follows the object's Opened byte: the original compare read it.
    EXPECT_EQ(Scan({{{kCompare, 1, 0, 0, 0, Hex("01")}}},
                   [](Records& r) { r.object->Opened = 1; }),
              2);
    // WorkWindow1 starts the work record: nothing before it to read.
    EXPECT_EQ(Scan({{{kCompare, 5, 0, 0, 0, Hex("00")}}}), 0);
    EXPECT_EQ(Scan({{{kSearch, 5, 0, 65535, 0, Hex("00")}}}), 0);
    // The decode buffer is a buffer of its own.
    EXPECT_EQ(Scan({{{kCompare, 9, 0, 0, 0, Hex("00")}}}), 0);
}

TEST(HostileBaseTest, Position65535AndLongPatternsStopAtTheRecordEnd) {
    const std::vector<std::uint8_t> long64(64, 0);
    // Window 8 ends 14,235 bytes before the work record does: the compare reads inside it.
    EXPECT_EQ(Scan({{{kCompare, 8, 65535, 0, 0, long64}}}), 2);
    // Window 4 ends 70 bytes before the object record's end; 64 bytes from 65,534 fit, and
    // the detection fields are zero.
    EXPECT_EQ(Scan({{{kCompare, 4, 65535, 0, 0, long64}}}), 2);
    EXPECT_EQ(Scan({{{kCompare, 9, 65535, 0, 0, long64}}}), 0);
    EXPECT_EQ(Scan({{{kCompare, 9, 65473, 0, 0, long64}}}), 2);
    EXPECT_EQ(Scan({{{kRead32, 9, 65535, 0, 0, {}}}}), 0);
    EXPECT_EQ(Scan({{{kRead32, 9, 65532, 0, 0, {}}}}), 2);
    EXPECT_EQ(Scan({{{kRead8, 9, 65535, 0, 0, {}}}}), 2);
}

TEST(HostileBaseTest, RangesAreClippedToTheRecord) {
    EXPECT_EQ(Scan({{{kSearch, 9, 65535, 65535, 0, Hex("0102")}}}), 0);
    EXPECT_EQ(Scan({{{kSearch, 8, 65535, 65535, 0, Hex("0102")}}}), 0);
    EXPECT_EQ(Scan({{{kSearch, 4, 65535, 65535, 0, Hex("0102")}}},
                   [](Records& r) { r.object->ObjectWindow4[65535] = 1; r.object->Area2[0] = 2; }),
              2);
    EXPECT_EQ(Scan({{{kCompareMasked, 9, 65535, 0xFFFF, 0, std::vector<std::uint8_t>(64, 0)}}}), 0);
}

TEST(HostileBaseTest, DecodeCountsAreClamped) {
    const std::uint32_t xorBytes = 1u << 16 | 1;
    for (const std::uint32_t count : {0u, 1u, 65536u, 65537u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(count);
        EXPECT_EQ(Scan({{{kDecode, 9, 1, 0, 0, DecodePattern(xorBytes, count)},
                         {kDecode, 4, 65535, 0, 0, DecodePattern(xorBytes, count)},
                         {kDecode, 5, 65535, 0, 0, DecodePattern(8u << 16 | 8, count)}}}),
                  2);
    }
    // Linked decode with a source far outside: nothing is read, the segment passes.
    for (const std::int32_t offset : {INT32_MIN, -1, 1 << 20, INT32_MAX}) {
        EXPECT_EQ(Scan({{{kRead8, 1, 0, 0, 0, {}}, {kDecode, 1, offset, 0, 1, DecodePattern(xorBytes, 0xFFFFFFFF)}}}), 2);
    }
}

TEST(HostileBaseTest, DecodeLinksOutside1To5FailTheSegment) {
    const std::uint32_t xorBytes = 1u << 16 | 1;
    for (const std::uint32_t link : {6u, 7u, 0xFFFFu, 0x10000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(link);
        EXPECT_EQ(Scan({{{kDecode, 1, 0, 0, link, DecodePattern(xorBytes, 16)}}}), 0);
    }
    EXPECT_EQ(Scan({{{kDecode, 1, 0, 0, 5, DecodePattern(xorBytes, 16)}}}), 2);
}

TEST(HostileBaseTest, EmptyPatternsAreNeverDereferenced) {
    // Length 0 with a pattern index that points nowhere: the empty pattern is used.
    TableBuilder builder;
    builder.Add(Table::Win32, "E", {{kDecode, 1, 1, 0, 0, {}}, {kSearch, 1, 1, 10, 0, {}}});
    builder.tables().MutableSegments()[0].patternIndex = 1 << 30;
    builder.tables().MutableSegments()[1].patternIndex = -5;
    // A pattern index outside the table for a real length fails the segment.
    builder.Add(Table::Win32, "F", {{kCompare, 1, 1, 0, 0, Hex("00")}});
    builder.tables().MutableSegments()[2].patternIndex = 1 << 30;
    const TEngineFunctions services = RealServices();
    Records r;
    ScanWin32(1, *r.object, *r.work, Environment(builder.tables(), services));
    EXPECT_EQ(r.object->Detection, 2);
    EXPECT_STREQ(r.object->VirusName, "E");
}

TEST(HostileBaseTest, BrokenReferencesFailTheRecord) {
    TableBuilder builder;
    builder.Add(Table::Win32, "X", {{kRead8, 1, 0, 0, 0, {}}}, {}, 0);
    builder.tables().MutableWin32Records()[0].segmentRefs[0] = 99999;
    builder.Add(Table::Win32, "Y", {{kRead8, 1, 0, 0, 0, {}}}, {}, 0);
    builder.tables().MutableWin32Records()[1].segmentCount = 9;
    builder.tables().MutableWin32Records()[1].nameIndex = 1 << 30;
    const TEngineFunctions services = RealServices();
    Records r;
    ScanWin32(1, *r.object, *r.work, Environment(builder.tables(), services));
    EXPECT_EQ(r.object->Detection, 0);
}

TEST(HostileBaseTest, EmptyServiceSlotsAnswerNoMatch) {
    TableBuilder builder;
    builder.Add(Table::Win32, "S", {{kSearch, 1, 1, 10, 0, {}}});
    builder.Add(Table::Win32, "C", {{kCompare, 1, 1, 0, 0, Hex("00")}});
    builder.Add(Table::Win32, "D", {{kCryptoDetectD, 1, 1, 10, 0, Hex("00")}});
    const TEngineFunctions empty{};
    Records r;
    ScanWin32(1, *r.object, *r.work, Environment(builder.tables(), empty));
    EXPECT_EQ(r.object->Detection, 0);
}

} // namespace
} // namespace oxa::engine::signatures::test
