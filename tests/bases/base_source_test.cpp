// oxabase's base sources compiled and read back with the engine's own parsers.
#include "base_fixture.h"
#include "base_source.h"
#include "checksum/checksum_sums.h"
#include "detection_names.h"
#include "payload_parsers.h"

#include <gtest/gtest.h>

namespace oxa::oxabase {
namespace {

using engine::bases::BaseTables;

BaseTables Load(std::string_view text, std::int32_t expectedCount) {
    auto source = ParseBaseSource(text, ".");
    EXPECT_TRUE(source) << (source ? "" : source.error());
    BaseTables tables;
    if (!source) return tables;
    const auto payload = EncodePayload(*source);
    const auto parsed = engine::bases::ParsePayload(payload, tables);
    EXPECT_TRUE(parsed) << (parsed ? "" : parsed.error());
    if (parsed) {
        EXPECT_EQ(*parsed, expectedCount);
    }
    return tables;
}

TEST(BaseSource, Signatures) {
    const auto t = Load("# comment\n"
                        "signature Dos.One dos 2/5/-3/0x20/0x10001:4D5A \\\n"
                        "   9/9/16/0/0: cure=7/18/1/-2/3/4/0xFFFFFFFF/1\n"
                        "\n"
                        "signature Win.Two win32 maxcure=4096 1/1/1/0/0:00112233\n"
                        "signature Odd%20Name 7\n",
                        2);
    ASSERT_EQ(t.DosRecords().size(), 1u);
    ASSERT_EQ(t.Win32Records().size(), 1u);
    const auto& dos = t.DosRecords()[0];
    EXPECT_EQ(t.NameAt(dos.nameIndex), "Dos.One");
    ASSERT_EQ(dos.segmentCount, 2);
    const auto& s = t.Segments()[dos.segmentRefs[0]];
    EXPECT_EQ(std::make_tuple(s.kind, s.area, s.offset, s.range, s.linkFlags, s.patternLength),
              std::make_tuple(2, 5, -3, 0x20, 0x10001u, 2));
    EXPECT_EQ(t.Segments()[dos.segmentRefs[1]].patternLength, 0);
    const auto& c = t.CureItems()[dos.cureRefs[0]];
    EXPECT_EQ(std::make_tuple(c.area, c.operation, c.a, c.b, c.c, c.d, c.e, c.link),
              std::make_tuple(7, 18, 1, -2, 3, 4, -1, 1));
    EXPECT_EQ(t.Win32Records()[0].maxCureSize, 4096u);
    EXPECT_EQ(t.NameAt(2), "Odd Name"); // kind 7: named, not kept
}

TEST(BaseSource, ScriptsAndMacros) {
    const auto t = Load("script Script.A SETX \"\" RUN%25X | TAIL\n"
                        "script Script.B\n"
                        "script Script.C | ONLY2\n",
                        3);
    const auto& records = t.Scripts().records;
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].groupCount, 2);
    EXPECT_EQ(records[0].groupSize[0], 3);
    EXPECT_EQ(records[0].groups[0][1], -1);
    EXPECT_EQ(t.TextStrings()[records[0].groups[0][2]], "RUN%X");
    EXPECT_EQ(records[1].groupCount, 0);
    EXPECT_EQ(records[2].groupCount, 2);
    EXPECT_EQ(records[2].groupSize[0], 0);
    EXPECT_EQ(t.Scripts().keys[0], 0x4553);
    const auto m = Load("macro Macro.A AUTOOPEN\n", 1);
    EXPECT_EQ(m.Macros().records.size(), 1u);
}

TEST(BaseSource, Checksums) {
    engine::bases::testing::TempFolder folder;
    const std::vector<std::uint8_t> file = {'h', 'e', 'l', 'l', 'o'};
    folder.File("sample.bin", file);
    auto source = ParseBaseSource("checksum Sample nowin family=98 file=sample.bin "
                                  "head8=0102030405060708\n"
                                  "checksum Delf win32 family=2 check1=0xABCD0017 check2=0xAB00\n",
                                  folder.path());
    ASSERT_TRUE(source) << source.error();
    BaseTables t;
    ASSERT_EQ(engine::bases::ParsePayload(EncodePayload(*source), t), 2);
    const auto sums = engine::checksum::ChecksumsOfPlainFile(file, HalPrimitives().crc32Update);
    const auto& plain = t.AutoNoWin()[sums.sum1 & 15];
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].Check1(), sums.sum1);
    EXPECT_EQ(plain[0].Check2(), sums.sum2);
    EXPECT_EQ(plain[0].Head8()[7], 8);
    EXPECT_EQ(engine::bases::ChecksumDetectionName(t.AutoWin32()[7][0]), "Win32/Trojan.Delf.$AB17");
}

TEST(BaseSource, Registry) {
    const auto t = Load("registry Reg.Key HKLM Software\\Evil\n"
                        "registry Reg.Sz HKCU Software\\Evil Run sz:abc action=sz:def\n"
                        "registry Reg.Default 1 Software\\Evil \"\" exists\n"
                        "registry Reg.Dword HKCC k V dword:0xDEADBEEF\n",
                        0);
    const auto& r = t.RegRecords();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].hive, 3);
    EXPECT_EQ(r[0].hasValue, 0);
    EXPECT_EQ(t.RegKeys()[r[0].keyIndex], "Software\\Evil");
    EXPECT_EQ(t.RegData()[r[1].data], "abc");
    EXPECT_EQ(t.RegData()[r[1].actionData], "def");
    EXPECT_EQ(r[1].actionKind, 3);
    EXPECT_EQ(r[2].valueNameIndex, -1);
    EXPECT_EQ(static_cast<std::uint32_t>(r[3].data), 0xDEADBEEFu);
}

TEST(BaseSource, ErrorsNameTheLine) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"signature A dos 1/1/1/0:00\n", "line 1: segment 1"},
        {"\n\nsignature A dos 1/1/1/0/0:0\n", "line 3: segment 1: odd number"},
        {"signature A dos 1/1/1/0/0:" + std::string(130, 'A') + "\n", "exceeds 64"},
        {"signature A dos 1/1/1/0/0: 1/1/1/0/0: 1/1/1/0/0: 1/1/1/0/0: 1/1/1/0/0: 1/1/1/0/0:\n",
         "at most 5 segments"},
        {"signature " + std::string(48, 'n') + " dos\n", "longer than 47"},
        {"signature A dos 300/1/1/0/0:\n", "outside 0..255"},
        {"signature A dos\nscript B X\n", "line 2: a base holds one kind"},
        {"script A a | b | c\n", "at most two groups"},
        {"checksum A win32 family=1 file=x\n", "nowin values only"},
        {"checksum " + std::string(24, 'n') + " nowin check1=1\n", "longer than 23"},
        {"registry A HKLM k v sz:x action=dword:1\n", "the data's form"},
        {"frobnicate A\n", "unknown record"},
        {"script A bad%zz\n", "bad escape"},
    };
    for (const auto& [text, message] : cases) {
        auto source = ParseBaseSource(text, ".");
        ASSERT_FALSE(source) << text;
        EXPECT_NE(source.error().find(message), std::string::npos)
            << text << " -> " << source.error();
    }
}

} // namespace
} // namespace oxa::oxabase
