#include "detection_names.h"
#include "payload_builder.h"
#include "payload_parsers.h"

#include <gtest/gtest.h>

namespace oxa::engine::bases {
namespace {

using testing::PayloadBuilder;

// A checksum record's bytes: family, Check1, Check2, [Head8], name (zero-padded to 24).
std::vector<std::uint8_t> ChecksumRecordBytes(std::uint8_t family, std::uint32_t check1,
                                              std::uint32_t check2, std::string_view name,
                                              bool head8) {
    PayloadBuilder b("");
    b.U8(family).U32(check1).U32(check2);
    if (head8) b.Text("HEADHEAD");
    b.Text(name);
    return b.bytes();
}

// A DAT2 payload from records per table; the header's bucket counts follow the records.
std::vector<std::uint8_t>
Dat2(const std::array<std::vector<std::vector<std::uint8_t>>, 3>& tables) {
    PayloadBuilder b("DAT2");
    for (const auto& table : tables)
        b.U32(static_cast<std::uint32_t>(table.size()));
    for (const auto& table : tables) {
        std::array<std::uint32_t, 16> buckets{};
        for (const auto& record : table)
            ++buckets[record.size() >= 2 ? record[1] & 15 : 0];
        for (const std::uint32_t count : buckets)
            b.U32(count);
    }
    for (const auto& table : tables)
        for (const auto& record : table)
            b.ShortBytes(record);
    return b.bytes();
}

TEST(Dat2, RecordsGoToTheBucketOfCheck1) {
    const auto noWin = ChecksumRecordBytes(98, 0x12345677, 0x0000AAAA, "Plain", true);
    const auto win32a = ChecksumRecordBytes(2, 0xABCD0017, 0x0000AB00, "Delf", false);
    const auto win32b = ChecksumRecordBytes(125, 0x00000007, 0, "ignored", false);
    const auto win64 = ChecksumRecordBytes(50, 0x000000F0, 0x00000000, "Delf", false);
    BaseTables t;
    ASSERT_EQ(ParseDat2(Dat2({{{noWin}, {win32a, win32b}, {win64}}}), t), 4);
    ASSERT_EQ(t.AutoNoWin()[7].size(), 1u);
    ASSERT_EQ(t.AutoWin32()[7].size(), 2u);
    ASSERT_EQ(t.AutoWin64()[0].size(), 1u);
    const AutoRecNoWin& plain = t.AutoNoWin()[7][0];
    EXPECT_EQ(plain.Check1(), 0x12345677u);
    EXPECT_EQ(plain.Check2(), 0x0000AAAAu);
    EXPECT_EQ(0, std::memcmp(plain.Head8().data(), "HEADHEAD", 8));
    EXPECT_EQ(plain.Name(), "Plain");
    // Names as the listing builds them; the bucket order is load order.
    EXPECT_EQ(ChecksumDetectionName(plain), "DOS/Plain.$5677");
    EXPECT_EQ(ChecksumDetectionName(t.AutoWin32()[7][0]), "Win32/Trojan.Delf.$AB17");
    EXPECT_EQ(ChecksumDetectionName(t.AutoWin32()[7][1]), "Win32/Trojan.Delf.$0007");
    EXPECT_EQ(ChecksumDetectionName(t.AutoWin64()[0][0]), "Delf.$00F0");
}

TEST(Dat2, ShortRecordsAreZeroFilled) {
    BaseTables t;
    ASSERT_EQ(ParseDat2(Dat2({{{{0x05}}, {}, {}}}), t), 1); // one byte: bucket 0
    const AutoRecNoWin& r = t.AutoNoWin()[0][0];
    EXPECT_EQ(r.Family(), 5);
    EXPECT_EQ(r.Check1(), 0u);
    EXPECT_EQ(r.Name(), "");
}

TEST(Dat2, MalformedPayloadsAreRejectedWhole) {
    const auto record = ChecksumRecordBytes(2, 0x11, 0x22, "A", false);
    std::vector<std::pair<const char*, std::vector<std::uint8_t>>> cases;
    cases.emplace_back("header cut", PayloadBuilder("DAT2").U32(1).U32(0).U32(0).bytes());
    {
        auto payload = Dat2({{{}, {record}, {}}});
        payload[80 + 4 * 1] = 0; // bucket 1 of AutoWin32 announced 0, the record says 1
        payload[80 + 4 * 2] = 1;
        cases.emplace_back("record in another bucket", payload);
    }
    {
        auto payload = Dat2({{{}, {record}, {}}});
        payload[8] = 2; // CountWin32 2, buckets add up to 1
        cases.emplace_back("bucket sum", payload);
    }
    cases.emplace_back("42-byte record", Dat2({{{std::vector<std::uint8_t>(42, 1)}, {}, {}}}));
    cases.emplace_back("34-byte PE record", Dat2({{{}, {std::vector<std::uint8_t>(34, 1)}, {}}}));
    {
        auto payload = Dat2({{{}, {record}, {}}});
        payload.pop_back();
        cases.emplace_back("record cut", payload);
    }
    {
        PayloadBuilder b("DAT2");
        b.U32(0xFFFFFFF0).U32(0).U32(0).U32(0xFFFFFFF0);
        for (int i = 0; i < 47; ++i)
            b.U32(0);
        cases.emplace_back("huge count", b.bytes());
    }
    for (const auto& [what, payload] : cases) {
        SCOPED_TRACE(what);
        BaseTables t;
        ASSERT_TRUE(ParseDat2(Dat2({{{record}, {record}, {}}}), t));
        const auto before = testing::TableSizes(t);
        EXPECT_FALSE(ParseDat2(payload, t));
        EXPECT_EQ(testing::TableSizes(t), before);
    }
}

TEST(Reg1, RecordForms) {
    PayloadBuilder b("REG1");
    b.U32(5);
    b.Short("Reg.KeyOnly").U8(0).U8(3).Short("Software\\Evil"); // four bytes + name + key
    b.Short("Reg.Default").U8(1).U8(2).Short("Software\\Evil").Short("").U8(0).U8(0);
    b.Short("Reg.String").U8(1).U8(1).Short("k").Short("Run").U8(1).Short("abc").U8(3).Short("");
    b.Short("Reg.Number").U8(1).U8(5).Short("").Short("V").U8(3).U32(0xDEADBEEF).U8(3).U32(7);
    b.Short("Reg.Other").U8(1).U8(6).Short("k").Short("Run").U8(9).U8(0);
    BaseTables t;
    ASSERT_EQ(ParseReg1(b.bytes(), t), 0); // registry records are not counted
    const auto& r = t.RegRecords();
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(t.NameAt(r[0].nameIndex), "Reg.KeyOnly");
    EXPECT_EQ(r[0].hasValue, 0);
    EXPECT_EQ(r[0].hive, 3);
    EXPECT_EQ(r[0].keyIndex, r[1].keyIndex); // one stored key path
    EXPECT_EQ(r[1].valueNameIndex, -1);      // the default value
    EXPECT_EQ(t.RegValueNames()[r[2].valueNameIndex], "Run");
    EXPECT_EQ(r[2].dataKind, 1);
    EXPECT_EQ(t.RegData()[r[2].data], "abc");
    EXPECT_EQ(r[2].actionKind, 3);
    EXPECT_EQ(r[2].actionData, -1);            // an empty second string
    EXPECT_EQ(t.RegKeys()[r[3].keyIndex], ""); // an empty path is stored like any other
    EXPECT_EQ(static_cast<std::uint32_t>(r[3].data), 0xDEADBEEFu);
    EXPECT_EQ(r[3].actionData, 7);
    EXPECT_EQ(r[4].dataKind, 9);
    EXPECT_EQ(r[4].hive, 6);
    EXPECT_EQ(t.RegKeys().size(), 3);
}

TEST(Reg1, MalformedPayloadsAreRejectedWhole) {
    const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> cases = {
        {"DataKind missing",
         PayloadBuilder("REG1").U32(1).Short("n").U8(1).U8(1).Short("k").Short("v").bytes()},
        {"number cut", PayloadBuilder("REG1")
                           .U32(1)
                           .Short("n")
                           .U8(1)
                           .U8(1)
                           .Short("k")
                           .Short("v")
                           .U8(3)
                           .U16(1)
                           .bytes()},
        {"action datum missing", PayloadBuilder("REG1")
                                     .U32(1)
                                     .Short("n")
                                     .U8(1)
                                     .U8(1)
                                     .Short("k")
                                     .Short("v")
                                     .U8(1)
                                     .Short("d")
                                     .U8(3)
                                     .bytes()},
        {"huge count",
         PayloadBuilder("REG1").U32(0x7FFFFFFF).Short("n").U8(0).U8(1).Short("k").bytes()},
    };
    for (const auto& [what, payload] : cases) {
        SCOPED_TRACE(what);
        BaseTables t;
        const auto before = testing::TableSizes(t);
        EXPECT_FALSE(ParseReg1(payload, t));
        EXPECT_EQ(testing::TableSizes(t), before);
    }
}

TEST(NamesConvert, FamilyCodes) {
    const std::vector<std::tuple<std::uint8_t, const char*>> cases = {
        {0, "Delf"},
        {1, "Win32/Backdoor.Delf"},
        {2, "Win32/Trojan.Delf"},
        {9, "Win32/Tool.Delf"},
        {10, "DOS/Backdoor.Delf"},
        {15, "DOS/Tool.Delf"},
        {16, "Delf"},
        {50, "Delf"},
        {91, "Delf"},
        {92, "UNIX/Delf"},
        {97, "Script/Delf"},
        {98, "DOS/Delf"},
        {99, "Win32/Delf"},
        {100, "Win32/Downloader.Tibs"},
        {125, "Win32/Trojan.Delf"},
        {149, "Win32/Dialer.PlayGames"},
        {150, "Delf"},
        {255, "Delf"},
    };
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(NamesConvert("Delf", code), expected) << int(code);
}

TEST(DetectionNames, ListingOrder) {
    BaseTables t;
    PayloadBuilder bin("BIN1");
    bin.U32(2)
        .Short("Bin.First")
        .U8(7)
        .U8(0)
        .U8(0)
        .U32(0)
        .Short("Bin.Second")
        .U8(0)
        .U8(0)
        .U8(0)
        .U32(0);
    PayloadBuilder reg("REG1");
    reg.U32(1).Short("Reg.Third").U8(0).U8(1).Short("k");
    ASSERT_TRUE(ParseBin1(bin.bytes(), t));
    ASSERT_TRUE(ParseDat2(Dat2({{{ChecksumRecordBytes(0, 0x21, 0, "NoWin", true)},
                                 {ChecksumRecordBytes(0, 0x31, 0x30, "W32", false)},
                                 {ChecksumRecordBytes(0, 0x11, 0x10, "W64", false)}}}),
                          t));
    ASSERT_TRUE(ParseReg1(reg.bytes(), t));
    std::vector<std::string> names;
    ForEachName(t, [&](std::string_view name) {
        names.emplace_back(name);
        return true;
    });
    EXPECT_EQ(names, (std::vector<std::string>{"Bin.First", "Bin.Second", "Reg.Third", "W32.$0001",
                                               "W64.$0001", "NoWin.$0021"}));
    int calls = 0;
    ForEachName(t, [&](std::string_view) { return ++calls < 4; });
    EXPECT_EQ(calls, 4);
}

} // namespace
} // namespace oxa::engine::bases
