// The reader over images built field by field: loops, deep trees, extents past the end,
// files over 2 GiB, multi-extent files, damaged records, runaway volume scans and Xbox trees.
#include "iso/iso_reader.h"
#include "iso_builder.h"
#include "oxa/platform/text.h"
#include "walk.h"

#include <gtest/gtest.h>

namespace oxa::isotest {
namespace {

using unp::kit::WalkOutcome;

std::string Name(const unp::kit::WalkedItem& item) {
    return platform::Utf16ToUtf8(item.name);
}
std::string Text(const unp::kit::WalkedItem& item) {
    return {reinterpret_cast<const char*>(item.bytes.data()), item.bytes.size()};
}

WalkOutcome WalkImage(const IsoBuilder& b, int32_t maxItemSize = 64 << 20) {
    unp::kit::WalkOptions options;
    options.maxItemSize = maxItemSize;
    options.maxCalls = 1000;
    return unp::kit::Walk(&unp::OpenIso, b.bytes(), options);
}

// Root directory at sector 20, space size 40 sectors.
IsoBuilder RootAt20(std::size_t sectors = 40) {
    IsoBuilder b(sectors);
    b.Primary(16, static_cast<std::uint32_t>(sectors), 20, 2048);
    return b;
}

TEST(IsoBuilt, ADirectoryPointingAtItselfOrAnAncestorEndsThere) {
    IsoBuilder b = RootAt20();
    std::size_t at = b.SelfAndParent(20, 2048, 20);
    at = b.Record(20, at, 21, 2048, 2, "SUB");  // a real subdirectory
    at = b.Record(20, at, 20, 2048, 2, "LOOP"); // the root again
    b.Record(20, at, 30, 5, 0, "A.TXT;1");
    at = b.SelfAndParent(21, 2048, 20);
    at = b.Record(21, at, 20, 2048, 2, "UP");   // back to the root
    at = b.Record(21, at, 21, 2048, 2, "SELF"); // itself
    b.Record(21, at, 31, 3, 0, "B.TXT;1");
    b.Data(30, "alpha");
    b.Data(31, "bet");
    const WalkOutcome walk = WalkImage(b);
    ASSERT_TRUE(walk.opened);
    ASSERT_EQ(walk.items.size(), 2u);
    EXPECT_EQ(Name(walk.items[0]), "SUB\\B.TXT");
    EXPECT_EQ(Text(walk.items[0]), "bet");
    EXPECT_EQ(Name(walk.items[1]), "A.TXT");
    EXPECT_EQ(Text(walk.items[1]), "alpha");
    EXPECT_EQ(walk.end, OXA_UNP_END);
}

// A tree deeper than the budget's folder depth is refused with the budget's reason, once.
TEST(IsoBuilt, ATreeDeeperThanTheBudgetIsReportedNotWalkedForever) {
    constexpr std::size_t kLevels = 100;
    IsoBuilder b(40 + kLevels);
    b.Primary(16, static_cast<std::uint32_t>(40 + kLevels), 20, 2048);
    for (std::size_t level = 0; level < kLevels; ++level) {
        const std::size_t sector = level == 0 ? 20 : 40 + level;
        const std::size_t at = b.SelfAndParent(sector, 2048, 20);
        b.Record(sector, at, static_cast<std::uint32_t>(40 + level + 1), 2048, 2, "D");
    }
    const WalkOutcome walk = WalkImage(b);
    ASSERT_TRUE(walk.opened);
    ASSERT_EQ(walk.items.size(), 1u);
    EXPECT_EQ(walk.items[0].code, OXA_UNP_NOT_DELIVERED);
    EXPECT_NE(walk.items[0].diagnostic.find("depth"), std::string::npos)
        << walk.items[0].diagnostic;
}

TEST(IsoBuilt, AnExtentPastTheEndIsDamagedAndTheWalkGoesOn) {
    IsoBuilder b = RootAt20();
    std::size_t at = b.SelfAndParent(20, 2048, 20);
    at = b.Record(20, at, 39, 4096, 0, "CUT.BIN;1"); // its second sector is missing
    at = b.Record(20, at, 5000, 10, 0, "FAR.BIN;1"); // wholly past the end
    b.Record(20, at, 30, 2, 0, "OK.TXT;1");
    b.Data(30, "ok");
    const WalkOutcome walk = WalkImage(b);
    ASSERT_EQ(walk.items.size(), 3u);
    EXPECT_EQ(walk.items[0].code, OXA_UNP_DATA_ERROR);
    EXPECT_EQ(walk.items[1].code, OXA_UNP_DATA_ERROR);
    EXPECT_TRUE(walk.items[0].bytes.empty());
    EXPECT_EQ(walk.items[2].code, OXA_UNP_ITEM);
    EXPECT_EQ(Text(walk.items[2]), "ok");
}

// Sizes are unsigned: a 3.75 GiB file is over the cap, not a negative size under it.
TEST(IsoBuilt, AFileBetweenTwoAndFourGibIsTooLarge) {
    IsoBuilder b = RootAt20();
    std::size_t at = b.SelfAndParent(20, 2048, 20);
    at = b.Record(20, at, 30, 0xF0000000, 0, "HUGE.BIN;1");
    b.Record(20, at, 31, 4, 0, "NEXT.TXT;1");
    b.Data(31, "next");
    const WalkOutcome walk = WalkImage(b, 1 << 20);
    ASSERT_EQ(walk.items.size(), 2u);
    EXPECT_EQ(walk.items[0].code, OXA_UNP_TOO_LARGE);
    EXPECT_EQ(Name(walk.items[0]), "HUGE.BIN");
    EXPECT_EQ(Text(walk.items[1]), "next");
}

// A file recorded in several extents (the way files over 4 GiB are stored) is one item.
TEST(IsoBuilt, AMultiExtentFileIsOneItemInRecordOrder) {
    IsoBuilder b = RootAt20();
    std::size_t at = b.SelfAndParent(20, 2048, 20);
    at = b.Record(20, at, 32, 2048, 0x80, "PARTS.BIN;1"); // more extents follow
    at = b.Record(20, at, 30, 2048, 0x80, "PARTS.BIN;1");
    at = b.Record(20, at, 34, 3, 0, "PARTS.BIN;1"); // the last one
    b.Record(20, at, 35, 5, 0, "ALONE.TXT;1");
    b.Data(32, "first");
    b.Data(30, "second");
    b.Data(34, "end");
    b.Data(35, "alone");
    const WalkOutcome walk = WalkImage(b);
    ASSERT_EQ(walk.items.size(), 2u);
    EXPECT_EQ(Name(walk.items[0]), "PARTS.BIN");
    ASSERT_EQ(walk.items[0].bytes.size(), 2048u + 2048u + 3u);
    const std::string text = Text(walk.items[0]);
    EXPECT_EQ(text.substr(0, 5), "first");
    EXPECT_EQ(text.substr(2048, 6), "second");
    EXPECT_EQ(text.substr(4096), "end");
    EXPECT_EQ(Text(walk.items[1]), "alone");
}

// "." and ".." are known by their identifiers: a directory whose first records are files
// keeps them.
TEST(IsoBuilt, SelfAndParentAreKnownByIdentifierNotPosition) {
    IsoBuilder b = RootAt20();
    std::size_t at = b.Record(20, 0, 30, 1, 0, "FIRST.TXT;1");
    at = b.Record(20, at, 31, 1, 0, "SECOND.TXT;1");
    at = b.Record(20, at, 20, 2048, 2, std::string_view("\0", 1));
    b.Record(20, at, 20, 2048, 2, std::string_view("\1", 1));
    b.Data(30, "1");
    b.Data(31, "2");
    const WalkOutcome walk = WalkImage(b);
    ASSERT_EQ(walk.items.size(), 2u);
    EXPECT_EQ(Name(walk.items[0]), "FIRST.TXT");
    EXPECT_EQ(Name(walk.items[1]), "SECOND.TXT");
}

// A record shorter than its identifier, or running past the directory's data, ends that
// directory; the records before it and the other directories stay listed.
TEST(IsoBuilt, ARecordThatDoesNotFitEndsItsDirectoryOnly) {
    const struct {
        const char* what;
        std::size_t field; // byte of the bad record to set; 255: cut the directory instead
        std::uint8_t value;
    } cases[] = {
        {"length below 33 + identifier", 0, 36},
        {"identifier longer than the record", 32, 60},
        {"record past the directory's data", 255, 0},
    };
    for (const auto& c : cases) {
        IsoBuilder b = RootAt20();
        std::size_t at = b.SelfAndParent(20, 2048, 20);
        at = b.Record(20, at, 21, 2048, 2, "SUB");
        at = b.Record(20, at, 30, 1, 0, "KEPT.TXT;1");
        const std::size_t bad = at;
        at = b.Record(20, at, 31, 1, 0, "BAD.TXT;1");
        b.Record(20, at, 32, 1, 0, "AFTER.TXT;1");
        const std::size_t inner = b.SelfAndParent(21, 2048, 20);
        b.Record(21, inner, 33, 1, 0, "IN.TXT;1");
        for (std::size_t s : {30, 31, 32, 33})
            b.Data(s, "x");
        if (c.field == 255)
            b.Primary(16, 40, 20, static_cast<std::uint32_t>(bad + 20)); // 20 bytes of it
        else
            b.Byte(20 * 2048 + bad + c.field, c.value);
        const WalkOutcome walk = WalkImage(b);
        std::vector<std::string> names;
        for (const auto& item : walk.items)
            names.push_back(Name(item));
        EXPECT_EQ(names, (std::vector<std::string>{"SUB\\IN.TXT", "KEPT.TXT"})) << c.what;
    }
}

// Volume space size 0 once made the scan start again at the same sector forever.
TEST(IsoBuilt, AVolumeSpaceSizeOfZeroEndsTheScan) {
    IsoBuilder b(40);
    b.Primary(16, 0, 20, 2048);
    b.SelfAndParent(20, 2048, 20);
    b.Record(20, 68, 30, 2, 0, "A.TXT;1");
    b.Data(30, "ok");
    const WalkOutcome walk = WalkImage(b);
    ASSERT_TRUE(walk.opened);
    ASSERT_EQ(walk.items.size(), 1u);
    EXPECT_EQ(Name(walk.items[0]), "A.TXT"); // one volume, no session prefix
}

// Every sector a primary descriptor of one sector: at most 99 volumes, named session01 on.
TEST(IsoBuilt, AtMostNinetyNineVolumesAreTaken) {
    constexpr std::size_t kDescriptors = 130;
    IsoBuilder b(20 + kDescriptors + 2);
    const std::size_t root = 20 + kDescriptors;
    for (std::size_t s = 16; s < 16 + kDescriptors; ++s)
        b.Primary(s, 1, static_cast<std::uint32_t>(root), 2048, false);
    b.SelfAndParent(root, 2048, static_cast<std::uint32_t>(root));
    b.Record(root, 68, static_cast<std::uint32_t>(root + 1), 2, 0, "A.TXT;1");
    b.Data(root + 1, "ok");
    // The root directory is shared by all volumes: it is walked once.
    const WalkOutcome walk = WalkImage(b);
    ASSERT_TRUE(walk.opened);
    ASSERT_EQ(walk.items.size(), 1u);
    EXPECT_EQ(Name(walk.items[0]), "session01\\A.TXT");
}

// An Xbox descriptor 16 sectors after the primary one: the ISO tree under session1, the Xbox
// tree without prefix, walked left subtree first; a node pointing back at itself ends there.
TEST(IsoBuilt, XboxVolumesAreWalkedBesideTheIsoTree) {
    IsoBuilder b(60);
    b.Primary(16, 60, 20, 2048);
    b.SelfAndParent(20, 2048, 20);
    b.Record(20, 68, 50, 3, 0, "ISO.TXT;1");
    b.Xbox(32, 40, 2048);
    // Root directory at sector 40: "b.xbe" with left child at 32 (8 units) and right child
    // at 64 (16 units).
    b.XboxNode(40, 0, 8, 16, 51, 4, 0x20, "b.xbe");
    b.XboxNode(40, 32, 0, 0, 0, 0, 0x10, "empty");       // a directory with no data
    b.XboxNode(40, 64, 16, 24, 41, 2048, 0x10, "media"); // left points at itself
    b.XboxNode(40, 96, 0, 0, 52, 1, 0x02, "h");          // a hidden file
    b.XboxNode(41, 0, 0, 0, 53, 5, 0x20, "deep.bin");
    b.Data(50, "iso");
    b.Data(51, "xbe!");
    b.Data(52, "h");
    b.Data(53, "deep!");
    const WalkOutcome walk = WalkImage(b);
    ASSERT_TRUE(walk.opened);
    std::vector<std::string> names;
    for (const auto& item : walk.items)
        names.push_back(Name(item) + "=" + Text(item));
    EXPECT_EQ(names, (std::vector<std::string>{"session1\\ISO.TXT=iso", "b.xbe=xbe!",
                                               "media\\deep.bin=deep!", "h=h"}));
}

TEST(IsoBuilt, XboxNodesOutsideTheirDirectoryAreLeftOut) {
    IsoBuilder b(60);
    b.Primary(16, 60, 20, 2048);
    b.SelfAndParent(20, 2048, 20);
    b.Xbox(32, 40, 64);                                      // a 64-byte directory
    b.XboxNode(40, 0, 0xFFFF, 15, 51, 4, 0x20, "a.bin");     // children far outside
    b.XboxNode(40, 60, 0, 0, 51, 4, 0x20, "cut-by-the-end"); // name past the 64 bytes
    b.Data(51, "data");
    const WalkOutcome walk = WalkImage(b);
    ASSERT_TRUE(walk.opened);
    ASSERT_EQ(walk.items.size(), 1u);
    EXPECT_EQ(Name(walk.items[0]), "a.bin");
}

TEST(IsoBuilt, TheSnifferSeesPlainAndRawDescriptors) {
    IsoBuilder b = RootAt20();
    EXPECT_TRUE(unp::SniffIso(b.bytes()));
    std::vector<std::byte> raw(16 * 2352 + 16 + 2048, std::byte{0});
    std::copy_n(b.bytes().begin() + 16 * 2048, 2048, raw.begin() + 16 * 2352 + 16);
    EXPECT_TRUE(unp::SniffIso(raw));
    std::vector<std::byte> zip = b.bytes();
    zip[0] = std::byte{'P'};
    zip[1] = std::byte{'K'};
    EXPECT_FALSE(unp::SniffIso(zip));
    EXPECT_FALSE(unp::SniffIso(std::span(b.bytes()).first(4096)));
}

} // namespace
} // namespace oxa::isotest
