// Each segment kind, area and link rule, from a table of cases: one record (or a few) is
// run against windows filled field by field, and the match (and name) is checked.
#include "signature_fixture.h"

#include <functional>
#include <gtest/gtest.h>

namespace oxa::engine::signatures::test {
namespace {

constexpr std::uint32_t kXorBytes = 1u << 16 | 1; // CryptBuffer mode: XOR, 1-byte elements

std::vector<std::uint8_t> DecodePattern(std::uint8_t key, std::uint32_t mode, std::uint32_t count) {
    std::vector<std::uint8_t> p(16, 0);
    p[0] = key;
    std::memcpy(p.data() + 8, &mode, 4);
    std::memcpy(p.data() + 12, &count, 4);
    return p;
}

std::vector<std::uint8_t> Le32(std::uint32_t v) {
    return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}

struct Case {
    const char* name;
    std::vector<std::vector<Seg>> records; // Win32 records in table order
    std::function<void(Records&)> fill;
    int expected; // index of the reported record, -1 none
};

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"compare at 1-based position 1",
         {{{kCompare, 1, 1, 0, 0, Hex("4D5A")}}},
         [](Records& r) { r.Put(1, 0, Hex("4D5A")); },
         0},
        {"compare of other bytes fails",
         {{{kCompare, 1, 1, 0, 0, Hex("4D5A")}}},
         [](Records& r) { r.Put(1, 0, Hex("4D5B")); },
         -1},
        {"search result is 1-based and feeds a linked compare at +4",
         {{{kSearch, 1, 1, 100, 0, Hex("AABB")}, {kCompare, 1, 4, 0, 1, Hex("CC")}}},
         [](Records& r) { r.Put(1, 0, Hex("AABB00CCDD")); r.Put(1, 4, Hex("CC")); },
         0},
        {"the linked compare misses when the search finds the pattern later",
         {{{kSearch, 1, 1, 100, 0, Hex("AABB")}, {kCompare, 1, 4, 0, 1, Hex("CC")}}},
         [](Records& r) { r.Put(1, 1, Hex("AABB")); r.Put(1, 4, Hex("CC")); },
         -1},
        {"search beyond its range fails",
         {{{kSearch, 3, 1, 10, 0, Hex("0102")}}},
         [](Records& r) { r.Put(3, 9, Hex("0102")); },
         -1},
        {"search ending at the range's last byte passes",
         {{{kSearch, 3, 1, 10, 0, Hex("0102")}}},
         [](Records& r) { r.Put(3, 8, Hex("0102")); },
         0},
        {"read of a UInt32 at +16, compare from +15",
         {{{kRead32, 5, 16, 0, 0, {}}, {kCompare, 5, 16, 0, 0, Hex("11")}}},
         [](Records& r) { r.Put(5, 15, Hex("11")); },
         0},
        {"read value is the base of a linked compare",
         {{{kRead16, 6, 0, 0, 0, {}}, {kCompare, 6, 1, 0, 1, Hex("EE")}}},
         [](Records& r) { r.Put(6, 0, Hex("3412")); r.Put(6, 0x1234, Hex("EE")); },
         0},
        {"read byte is zero-extended",
         {{{kRead8, 7, 0, 0, 0, {}}, {kCompare, 7, 1, 0, 1, Hex("77")}}},
         [](Records& r) { r.Put(7, 0, Hex("F0")); r.Put(7, 0xF0, Hex("77")); },
         0},
        {"positions wrap: base 65,530 and Offset 10 give position 4",
         {{{kRead32, 8, 0, 0, 0, {}}, {kCompare, 8, 10, 0, 1, Hex("5A")}}},
         [](Records& r) { r.Put(8, 0, Le32(65530)); r.Put(8, 3, Hex("5A")); },
         0},
        {"a link to the segment itself gives base 0",
         {{{kRead32, 1, 0, 0, 0, {}}, {kCompare, 1, 2, 0, 2, Hex("99")}}},
         [](Records& r) { r.Put(1, 0, Le32(7)); r.Put(1, 1, Hex("99")); },
         0},
        {"a link to a later segment gives base 0",
         {{{kCompare, 2, 2, 0, 3, Hex("99")}, {kRead8, 2, 0, 0, 0, {}}}},
         [](Records& r) { r.Put(2, 1, Hex("99")); },
         0},
        {"masked compare checks only the mask's bits",
         {{{kCompareMasked, 4, 1, 0x05, 0, Hex("A1B2C3")}}},
         [](Records& r) { r.Put(4, 0, Hex("A100C3")); },
         0},
        {"masked compare with a differing selected byte fails",
         {{{kCompareMasked, 4, 1, 0x05, 0, Hex("A1B2C3")}}},
         [](Records& r) { r.Put(4, 0, Hex("A1B2C4")); },
         -1},
        {"masked compare with an empty mask fails",
         {{{kCompareMasked, 4, 1, 0, 0, Hex("A1")}}},
         [](Records& r) { r.Put(4, 0, Hex("A1")); },
         -1},
        {"decode into the decode buffer, then compare there",
         {{{kDecode, 3, 1, 0, 0, DecodePattern(0x55, kXorBytes, 4)},
           {kCompare, 9, 1, 0, 0, Hex("DEADBEEF")}}},
         [](Records& r) { r.Put(3, 1, Hex("8BF8EBBA")); },
         0},
        {"decode with a linked key from Results and the source at area + Offset",
         {{{kRead8, 5, 0, 0, 0, {}},
           {kDecode, 5, 8, 0, 1, DecodePattern(0, kXorBytes, 2)},
           {kCompare, 9, 1, 0, 0, Hex("1234")}}},
         [](Records& r) { r.Put(5, 0, Hex("0F")); r.Put(5, 8, Hex("1D3B")); },
         0},
        {"decode buffer is shared by the records of one scan",
         {{{kDecode, 3, 1, 0, 0, DecodePattern(0x55, kXorBytes, 4)}, {kCompare, 1, 1, 0, 0, Hex("FF")}},
          {{kCompare, 9, 1, 0, 0, Hex("DEADBEEF")}}},
         [](Records& r) { r.Put(3, 1, Hex("8BF8EBBA")); },
         1},
        {"the first of two matching records is reported",
         {{{kCompare, 1, 1, 0, 0, Hex("4D")}}, {{kCompare, 1, 1, 0, 0, Hex("4D")}}},
         [](Records& r) { r.Put(1, 0, Hex("4D")); },
         0},
        {"area 0 fails", {{{kRead8, 0, 0, 0, 0, {}}}}, [](Records&) {}, -1},
        {"area 10 fails", {{{kRead8, 10, 0, 0, 0, {}}}}, [](Records&) {}, -1},
        {"kind 0 fails", {{{0, 1, 0, 0, 0, {}}}}, [](Records&) {}, -1},
        {"kind 13 fails", {{{13, 1, 0, 0, 0, {}}}}, [](Records&) {}, -1},
        {"a record without segments never matches", {{}}, [](Records&) {}, -1},
        {"compare of length 0 fails", {{{kCompare, 1, 1, 0, 0, {}}}}, [](Records&) {}, -1},
        {"search of length 0 passes at its start",
         {{{kSearch, 1, 5, 10, 0, {}}, {kCompare, 1, 1, 0, 1, Hex("AB")}}},
         [](Records& r) { r.Put(1, 5, Hex("AB")); },
         0},
        {"XOR-byte detector (kind 3) finds the enciphered pattern",
         {{{kCryptoDetectD, 3, 1, 64, 0, Hex("414243")}, {kCompare, 3, 0, 0, 1, Hex("15")}}},
         [](Records& r) { r.Put(3, 10, Hex("151617")); },
         0},
        {"kind 3 with flag 0 refuses key 0",
         {{{kCryptoDetectD, 3, 1, 64, 1u << 16, Hex("414243")}}},
         [](Records& r) { r.Put(3, 10, Hex("414243")); },
         -1},
        {"XOR-word detector (kind 4)",
         {{{kCryptoDetectW, 4, 1, 64, 0, Hex("41424344")}}},
         [](Records& r) { r.Put(4, 3, Hex("13161110")); },
         0},
        {"added-word detector (kind 7)",
         {{{kGCryptoDetectW, 6, 1, 64, 0, Hex("01000200")}}},
         [](Records& r) { r.Put(6, 7, Hex("0110021000")); },
         0},
        {"running-key byte decipher (kind 5)",
         {{{kDeCryptByte, 7, 3, 1, 0, Hex("000000")}}},
         [](Records& r) { r.Put(7, 2, Hex("101112")); },
         0},
        {"running-key word decipher (kind 6) with a wrong step fails",
         {{{kDeCryptWord, 7, 1, 2, 0, Hex("00000000")}}},
         [](Records& r) { r.Put(7, 0, Hex("10001100")); },
         -1},
    };
    return cases;
}

TEST(SegmentTest, EveryKindAreaAndLinkRule) {
    const TEngineFunctions services = RealServices();
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        TableBuilder builder;
        for (std::size_t i = 0; i < c.records.size(); ++i)
            builder.Add(Table::Win32, "Rec" + std::to_string(i), c.records[i]);
        for (const bool prefilter : {false, true}) {
            Records records;
            c.fill(records);
            ScanEnvironment env = Environment(builder.tables(), services);
            const SignatureIndex index(builder.tables(), builder.tables().Win32Records());
            env.usePrefilter = prefilter;
            env.win32Index = &index;
            ScanWin32(1, *records.object, *records.work, env);
            if (c.expected < 0) {
                EXPECT_EQ(records.object->Detection, 0);
                EXPECT_STREQ(records.object->VirusName, "");
            } else {
                EXPECT_EQ(records.object->Detection, 2);
                EXPECT_EQ(std::string(records.object->VirusName),
                          "Rec" + std::to_string(c.expected));
            }
        }
    }
}

TEST(SegmentTest, DosRecordsAreNeverCurable) {
    TableBuilder builder;
    builder.Add(Table::Dos, "Dos.A", {{kCompare, 1, 1, 0, 0, Hex("4D")}}, {{1, 12, 0}});
    const TEngineFunctions services = RealServices();
    Records records;
    records.Put(1, 0, Hex("4D"));
    records.object->VMode = 1;
    ScanDos(1, *records.object, *records.work, Environment(builder.tables(), services));
    EXPECT_EQ(records.object->Detection, 2);
    EXPECT_EQ(records.object->Curable, 0);
    EXPECT_STREQ(records.object->VirusName, "Dos.A");
}

TEST(SegmentTest, LongNamesAreCutTo47Characters) {
    TableBuilder builder;
    builder.Add(Table::Dos, std::string(60, 'N'), {{kCompare, 1, 1, 0, 0, Hex("4D")}});
    const TEngineFunctions services = RealServices();
    Records records;
    records.Put(1, 0, Hex("4D"));
    ScanDos(1, *records.object, *records.work, Environment(builder.tables(), services));
    EXPECT_EQ(std::string(records.object->VirusName), std::string(47, 'N'));
}

// What the detectors receive: the window itself, the position, and the flags in the order
// each kind passes them.
struct Seen {
    const std::uint8_t* area = nullptr;
    std::int32_t pos = 0, range = 0, length = 0;
    std::vector<int> flags;
};
Seen gSeen;

std::int32_t RecordD(const uint8_t* a, const uint8_t*, int32_t p, int32_t r, int32_t l, uint8_t f0,
                     uint8_t f1, uint8_t f2, uint8_t f3, uint8_t f4, uint8_t f5, uint8_t f6) {
    gSeen = {a, p, r, l, {f0, f1, f2, f3, f4, f5, f6}};
    return 2;
}
std::int32_t RecordW(const uint8_t* a, const uint8_t*, int32_t p, int32_t r, int32_t l, uint8_t f0,
                     uint8_t f1, uint8_t f2, uint8_t f3, uint8_t f4, uint8_t f5) {
    gSeen = {a, p, r, l, {f0, f1, f2, f3, f4, f5}};
    return 2;
}
bool RecordDeCrypt(const uint8_t* a, const uint8_t*, int32_t p, int32_t r, int32_t l, uint8_t f0,
                   uint8_t f1, uint8_t f2, uint8_t f3, uint8_t f4, uint8_t f5) {
    gSeen = {a, p, r, l, {f0, f1, f2, f3, f4, f5}};
    return true;
}

TEST(SegmentTest, DetectorsGetTheWindowPositionAndFlags) {
    TEngineFunctions services = RealServices();
    services.CryptoDetectD = RecordD;
    services.GCryptoDetectW = RecordD;
    services.CryptoDetectW = RecordW;
    services.DeCrypt_Byte = RecordDeCrypt;
    const std::uint32_t flags = (0x55u << 16) | 0xFF800000u; // bits 16,18,20,22 and beyond
    struct Expect {
        std::uint8_t kind;
        std::vector<int> flags;
    };
    for (const Expect& e : {Expect{kCryptoDetectD, {1, 0, 1, 0, 1, 0, 1}},
                            Expect{kCryptoDetectW, {1, 0, 1, 0, 1, 0}},
                            Expect{kGCryptoDetectW, {0, 0, 0, 0, 0, 0, 0}},
                            Expect{kDeCryptByte, {0, 0, 0, 0, 0, 0}}}) {
        TableBuilder builder;
        builder.Add(Table::Win32, "D", {{e.kind, 7, 0x10005, 300, flags, Hex("0102")}});
        Records records;
        gSeen = {};
        ScanWin32(1, *records.object, *records.work, Environment(builder.tables(), services));
        EXPECT_EQ(records.object->Detection, 2) << int(e.kind);
        EXPECT_EQ(gSeen.area, records.work->WorkWindow3);
        EXPECT_EQ(gSeen.pos, 5);
        EXPECT_EQ(gSeen.range, 300);
        EXPECT_EQ(gSeen.length, 2);
        EXPECT_EQ(gSeen.flags, e.flags) << int(e.kind);
    }
}

} // namespace
} // namespace oxa::engine::signatures::test
