// The RAR family over archives the test-time RAR 2.9-4.x writer makes for the cases no public
// sample shows. Each archive is first listed by bsdtar and by 7z; only what both list alike
// is taken as the truth the family is checked against.
#include "../support.h"
#include "core/limits.h"
#include "oxa/platform/text.h"
#include "rar/rar_family.h"
#include "rar4_writer.h"
#include "walk.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace oxa::unptest {
namespace {

using rar4::Bytes;
using rar4::Entry;
using unp::kit::WalkOptions;
using unp::kit::WalkOutcome;

void WriteFile(const std::string& path, const std::vector<std::byte>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// "size name" per entry ("dir name" for folders), sorted, from one tool's listing.
std::vector<std::string> Sorted(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

std::vector<std::string> BsdtarListing(const std::string& archive) {
    const auto run = Shell("LC_ALL=C.UTF-8 bsdtar -tvf " + Quote(archive) +
                           " 2>/dev/null | awk '{t=substr($1,1,1); s=$5; "
                           "for(i=1;i<=8;i++) $i=\"\"; sub(/^ +/,\"\"); sub(/\\/$/,\"\"); "
                           "print (t==\"d\" ? \"dir\" : s) \" \" $0}'");
    return Sorted(Lines(run.output));
}

std::vector<std::string> SevenZipListing(const std::string& archive) {
    const auto run =
        Shell("LC_ALL=C.UTF-8 7z l -slt " + Quote(archive) +
              " 2>/dev/null | awk '/^----------/{on=1} !on{next} "
              "/^Path = /{p=substr($0,8)} /^Size = /{s=$3} /^Folder = /{f=$3} "
              "/^$/{if (p != \"\") print (f == \"+\" ? \"dir\" : s) \" \" p; p=\"\"}'");
    return Sorted(Lines(run.output));
}

// The listing both tools agree on; fails the test when they differ. 7z looks behind a stub
// only in a file not named .rar.
std::vector<std::string> TrustedListing(const std::vector<std::byte>& archive,
                                        const ScratchDir& dir, const std::string& name = "w.rar") {
    const std::string path = dir / name;
    WriteFile(path, archive);
    const auto bsdtar = BsdtarListing(path);
    const auto sevenZip = SevenZipListing(path);
    EXPECT_EQ(bsdtar, sevenZip) << "the two readers disagree: the writer is not trusted here";
    EXPECT_FALSE(bsdtar.empty());
    return bsdtar;
}

std::string Utf8(const std::u16string& text) {
    std::string out = platform::Utf16ToUtf8(text);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

WalkOutcome WalkRar(const std::vector<std::byte>& archive, WalkOptions options = {}) {
    return unp::kit::Walk(&unp::OpenRar, archive, options);
}

// A folder, an empty file and a ten-byte file: the first answer is the ten-byte file; the
// listing of both readers shows all three.
TEST(Rar4Writer, FoldersAndEmptyFilesArePassedOver) {
    OXA_REQUIRE(oxa::test::Tool("bsdtar"));
    OXA_REQUIRE(oxa::test::Tool("7z"));
    ScratchDir dir;
    const std::vector<Entry> entries = {
        {.name = "folder", .directory = true},
        {.name = "folder\\empty.txt"},
        {.name = "folder\\ten.txt", .data = Bytes("0123456789")},
    };
    const auto archive = rar4::Write(entries);
    EXPECT_EQ(TrustedListing(archive, dir),
              (std::vector<std::string>{"0 folder/empty.txt", "10 folder/ten.txt", "dir folder"}));
    for (auto delivery : {unp::kit::Delivery::Buffers, unp::kit::Delivery::Files}) {
        WalkOptions options;
        options.delivery = delivery;
        const WalkOutcome walk = WalkRar(archive, options);
        ASSERT_TRUE(walk.opened);
        ASSERT_EQ(walk.items.size(), 1u);
        EXPECT_EQ(walk.items[0].code, OXA_UNP_ITEM);
        EXPECT_EQ(walk.items[0].name, u"folder\\ten.txt");
        EXPECT_EQ(walk.items[0].bytes, Bytes("0123456789"));
        EXPECT_EQ(walk.end, OXA_UNP_END);
        EXPECT_EQ(walk.leftovers, 0u);
    }
}

// Sizes above 32 bits: a 4 GiB entry is not an empty one, and one of 4 GiB + 5 bytes is not a
// 5-byte one; both are over any item cap the engine can give and answer "too large" without
// decoding. The data is cut short (no test writes 4 GiB): after such an entry the archive ends.
TEST(Rar4Writer, SizesAboveThirtyTwoBitsAreComparedWhole) {
    OXA_REQUIRE(oxa::test::Tool("bsdtar"));
    OXA_REQUIRE(oxa::test::Tool("7z"));
    ScratchDir dir;
    for (const std::uint64_t size : {4ull << 30, (4ull << 30) + 5}) {
        SCOPED_TRACE(size);
        const std::vector<Entry> entries = {
            {.name = "first.txt", .data = Bytes("first")},
            {.name = "huge.bin", .data = Bytes("hello"), .declaredSize = size},
        };
        const auto archive = rar4::Write(entries);
        EXPECT_EQ(TrustedListing(archive, dir),
                  (std::vector<std::string>{std::to_string(size) + " huge.bin", "5 first.txt"}));
        WalkOptions options;
        options.maxItemSize = INT32_MAX;
        const WalkOutcome walk = WalkRar(archive, options);
        ASSERT_TRUE(walk.opened);
        ASSERT_EQ(walk.items.size(), 2u);
        EXPECT_EQ(walk.items[0].bytes, Bytes("first"));
        EXPECT_EQ(walk.items[1].code, OXA_UNP_TOO_LARGE);
        EXPECT_EQ(walk.items[1].name, u"huge.bin");
        EXPECT_NE(walk.end, OXA_UNP_ITEM);
        EXPECT_EQ(walk.leftovers, 0u);
    }
}

// An 8-bit name from a Windows host is read in the OEM code page (CP437: 0x82 is e-acute),
// even when its bytes happen to be valid UTF-8 (C3 A9 is two CP437 box characters, not
// e-acute); a Unicode name is taken as stored, beside its 8-bit stand-in.
TEST(Rar4Writer, OemAndUnicodeNames) {
    OXA_REQUIRE(oxa::test::Tool("bsdtar"));
    OXA_REQUIRE(oxa::test::Tool("7z"));
    ScratchDir dir;
    const std::vector<Entry> entries = {
        {.name = "caf\x82.txt", .data = Bytes("oem")},
        {.name = "\xc3\xa9.txt", .data = Bytes("oem, valid UTF-8")},
        {.name = "??.txt", .unicode = u"\u65e5\u672c\u00e9\u0416.txt", .data = Bytes("unicode")},
    };
    const auto archive = rar4::Write(entries);
    // The two readers agree on the Unicode name; the 8-bit ones each shows in its own way.
    const auto listing = TrustedListing(rar4::Write(std::span(entries).subspan(2)), dir);
    EXPECT_EQ(listing, (std::vector<std::string>{"7 \u65e5\u672c\u00e9\u0416.txt"}));
    const WalkOutcome walk = WalkRar(archive);
    ASSERT_EQ(walk.items.size(), 3u);
    EXPECT_EQ(Utf8(walk.items[0].name), "caf\u00e9.txt");
    EXPECT_EQ(walk.items[0].bytes, Bytes("oem"));
    EXPECT_EQ(Utf8(walk.items[1].name), "\u251c\u2310.txt");
    EXPECT_EQ(Utf8(walk.items[2].name), "\u65e5\u672c\u00e9\u0416.txt");
    EXPECT_EQ(walk.items[2].bytes, Bytes("unicode"));
}

// Behind a 64 KiB executable stub the archive is found from the first byte (libarchive's
// own search) and at its start offset, from memory and from a file, with the same items.
TEST(Rar4Writer, AStubInFront) {
    OXA_REQUIRE(oxa::test::Tool("bsdtar"));
    OXA_REQUIRE(oxa::test::Tool("7z"));
    ScratchDir dir;
    const std::vector<Entry> entries = {
        {.name = "a.txt", .data = Bytes("alpha")},
        {.name = "b.txt", .data = Bytes("beta")},
    };
    const auto plain = rar4::Write(entries);
    constexpr std::size_t kStub = 64 << 10;
    const auto sfx = rar4::WithStub(plain, kStub);
    EXPECT_EQ(TrustedListing(sfx, dir, "w.exe"), (std::vector<std::string>{"4 b.txt", "5 a.txt"}));
    for (const bool fromFile : {false, true}) {
        for (const int32_t offset : {0, static_cast<int32_t>(kStub)}) {
            SCOPED_TRACE(std::to_string(fromFile) + " offset " + std::to_string(offset));
            WalkOptions options;
            options.fromFile = fromFile;
            options.startOffset = offset;
            const WalkOutcome walk = WalkRar(sfx, options);
            ASSERT_TRUE(walk.opened);
            ASSERT_EQ(walk.items.size(), 2u);
            EXPECT_EQ(walk.items[0].bytes, Bytes("alpha"));
            EXPECT_EQ(walk.items[1].bytes, Bytes("beta"));
            EXPECT_EQ(walk.end, OXA_UNP_END);
        }
    }
    // An offset at or past the end is refused.
    WalkOptions past;
    past.startOffset = static_cast<int32_t>(sfx.size());
    EXPECT_FALSE(WalkRar(sfx, past).opened);
}

// A damaged header CRC: the entries before it are delivered, then the walk ends as damaged
// (-4); nothing after it is taken as read.
TEST(Rar4Writer, ADamagedHeaderCrcEndsTheWalkAsDamaged) {
    OXA_REQUIRE(oxa::test::Tool("bsdtar"));
    OXA_REQUIRE(oxa::test::Tool("7z"));
    ScratchDir dir;
    const std::vector<Entry> entries = {
        {.name = "good.txt", .data = Bytes("good")},
        {.name = "bad.txt", .data = Bytes("bad"), .badHeaderCrc = true},
        {.name = "after.txt", .data = Bytes("after")},
    };
    const auto archive = rar4::Write(entries);
    // Both readers stop at the damaged header: only the first entry is listed.
    EXPECT_EQ(TrustedListing(archive, dir), (std::vector<std::string>{"4 good.txt"}));
    for (auto delivery : {unp::kit::Delivery::Buffers, unp::kit::Delivery::Files}) {
        WalkOptions options;
        options.delivery = delivery;
        const WalkOutcome walk = WalkRar(archive, options);
        ASSERT_EQ(walk.items.size(), 1u);
        EXPECT_EQ(walk.items[0].bytes, Bytes("good"));
        EXPECT_EQ(walk.end, OXA_UNP_BAD_HANDLE);
        EXPECT_EQ(walk.leftovers, 0u);
    }
}

} // namespace
} // namespace oxa::unptest
