// The ISO family's UDF side: bridge discs from genisoimage listed twice (ISO 9660, then UDF),
// pure UDF images opened directly (also through the anchor's copy at the end), empty mkudffs
// images of every revision and size (2.50 and 2.60 reach the file set through the metadata
// partition), and images built field by field for data inside file entries, extents in several
// pieces (a hole, a continuation), extended entries, the metadata partition, loops and damaged
// entries.
#include "iso/iso_reader.h"
#include "iso_images.h"
#include "oxa/platform/text.h"
#include "udf/udf_volume.h"
#include "udf_builder.h"

#include <gtest/gtest.h>

namespace oxa::isotest {
namespace {

using unp::kit::WalkOutcome;
using unptest::HashBytes;
using unptest::ReadAll;
using unptest::ScratchDir;

using Names = std::vector<std::pair<std::string, std::string>>; // name, contents

Names Items(const WalkOutcome& walk) {
    Names out;
    for (const auto& item : walk.items) {
        std::string text(reinterpret_cast<const char*>(item.bytes.data()), item.bytes.size());
        if (item.code != OXA_UNP_ITEM) text = "code " + std::to_string(item.code);
        out.emplace_back(platform::Utf16ToUtf8(item.name), std::move(text));
    }
    return out;
}

TEST(UdfNames, CompressedUnicodeDecodes) {
    const auto bytes = [](std::initializer_list<int> v) {
        std::vector<std::byte> b;
        for (int x : v)
            b.push_back(static_cast<std::byte>(x));
        return b;
    };
    EXPECT_EQ(unp::udf::DecodeName(bytes({8, 'a', 0xFC})), u"a\u00FC");
    EXPECT_EQ(unp::udf::DecodeName(bytes({16, 0x04, 0x30, 0x00, 'x'})), u"\u0430x");
    EXPECT_EQ(unp::udf::DecodeName(bytes({16, 0x04})), u"\u0400"); // odd byte: the high half
    EXPECT_EQ(unp::udf::DecodeName(bytes({16})), u"");
}

class UdfTools : public ::testing::Test {
  protected:
    void SetUp() override { MakeTree(dir_.path()); }
    ScratchDir dir_;
};

// A bridge disc's files come twice: with their Joliet names, then with their UDF names.
TEST_F(UdfTools, ABridgeDiscListsEveryFileTwice) {
    ASSERT_TRUE(RunIn(dir_.path(), "genisoimage -quiet -udf -J -o a.iso src"));
    const auto image = ReadAll(dir_ / "a.iso");
    const auto peer = PeerHashes(dir_ / "a.iso", false);
    ASSERT_EQ(peer.size(), 4u);
    for (auto delivery : {unp::kit::Delivery::Buffers, unp::kit::Delivery::Files}) {
        const WalkOutcome walk = unp::kit::Walk(&unp::OpenIso, image, {.delivery = delivery});
        ASSERT_TRUE(walk.opened);
        ASSERT_EQ(walk.items.size(), 2 * peer.size());
        // Each half on its own equals the peer's files.
        WalkOutcome iso = walk, udf = walk;
        iso.items.resize(peer.size());
        udf.items.erase(udf.items.begin(), udf.items.begin() + static_cast<long>(peer.size()));
        EXPECT_EQ(ItemHashes(iso, false), peer);
        EXPECT_EQ(ItemHashes(udf, false), peer);
        EXPECT_EQ(walk.leftovers, 0u);
    }
    // The first item call starts again with the ISO 9660 files.
    const WalkOutcome stingy = unp::kit::Walk(&unp::OpenIso, image, {.stingy = true});
    EXPECT_EQ(stingy.Delivered().size(), 2 * peer.size());
}

void WipeSector(std::vector<std::byte>& image, std::size_t sector) {
    std::fill_n(image.begin() + static_cast<long>(sector * 2048), 2048, std::byte{0});
}

// A bridge disc's ISO 9660 descriptors wiped: a pure UDF image.
void WipeIso9660(std::vector<std::byte>& image) {
    for (std::size_t s = 16; s < 19; ++s) { // primary, terminator, and what follows
        if (std::string_view(reinterpret_cast<const char*>(image.data()) + s * 2048 + 1, 5) ==
            "CD001")
            WipeSector(image, s);
    }
}

// With its ISO 9660 descriptors wiped, the same disc is a pure UDF image, opened as UDF.
TEST_F(UdfTools, APureUdfImageOpensAsUdf) {
    ASSERT_TRUE(RunIn(dir_.path(), "genisoimage -quiet -udf -o a.iso src"));
    auto image = ReadAll(dir_ / "a.iso");
    WipeIso9660(image);
    const WalkOutcome walk = unp::kit::Walk(&unp::OpenIso, image);
    ASSERT_TRUE(walk.opened);
    EXPECT_EQ(ItemHashes(walk, false), PeerHashes(dir_ / "a.iso", false));
    EXPECT_EQ(walk.items.size(), 4u);
}

// genisoimage puts the anchor at sector 256 and a copy in the last sector. With the first one
// wiped the volume is reached through the copy, as systems mount it; with the copy wiped too
// there is no volume left to open.
TEST_F(UdfTools, AWipedFirstAnchorIsReplacedByTheCopyAtTheEnd) {
    ASSERT_TRUE(RunIn(dir_.path(), "genisoimage -quiet -udf -o a.iso src"));
    auto image = ReadAll(dir_ / "a.iso");
    WipeIso9660(image);
    WipeSector(image, 256);
    const WalkOutcome copy = unp::kit::Walk(&unp::OpenIso, image);
    ASSERT_TRUE(copy.opened);
    EXPECT_EQ(ItemHashes(copy, false), PeerHashes(dir_ / "a.iso", false));
    EXPECT_EQ(unp::kit::Walk(&unp::OpenIso, image, {.stingy = true}).Delivered().size(), 4u);

    WipeSector(image, image.size() / 2048 - 1);
    EXPECT_FALSE(unp::kit::Walk(&unp::OpenIso, image).opened);
}

// mkudffs's empty file systems open (their file sets found through the metadata partition for
// 2.50 and 2.60) and hold no item. Below 257 sectors the only anchor is in the last sector.
TEST_F(UdfTools, EmptyFileSystemsOfEveryRevisionOpen) {
    // mkudffs writes 2.50 and 2.60 (metadata partition) for write-once media only, and small
    // volumes for hard disks only.
    const struct {
        const char* revision;
        const char* media;
        const char* sectors;
    } cases[] = {{"1.02", "hd", "2000"},    {"1.50", "hd", "2000"},  {"2.01", "hd", "2000"},
                 {"2.01", "dvdrw", "2000"}, {"2.50", "bdr", "2000"}, {"2.60", "bdr", "2000"},
                 {"1.02", "hd", "40"},      {"1.50", "hd", "100"},   {"2.01", "hd", "256"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.revision) + " " + c.media + " " + c.sectors);
        ASSERT_TRUE(RunIn(dir_.path(),
                          std::string("rm -f u.img && mkudffs --new-file -b 2048 -m ") + c.media +
                              " -r " + c.revision + " u.img " + c.sectors + " >/dev/null"));
        const auto bytes = ReadAll(dir_ / "u.img");
        auto in = unp::Input::FromMemory(bytes, 0);
        ASSERT_TRUE(in);
        unp::Budget budget;
        auto volume = unp::udf::Volume::Open(*in, budget);
        ASSERT_TRUE(volume) << volume.error();
        const auto listing = volume->List(budget, 100);
        EXPECT_TRUE(listing.files.empty());
        EXPECT_EQ(listing.problem, "");
        const WalkOutcome walk = unp::kit::Walk(&unp::OpenIso, bytes);
        EXPECT_TRUE(walk.opened);
        EXPECT_TRUE(walk.items.empty());
    }
}

// A volume with the files every storage form gives (see the layout below).
UdfBuilder BuiltVolume() {
    using B = UdfBuilder;
    B b(400);
    b.Recognition({"BEA01", "NSR02", "TEA01"});
    b.Anchor(32, 4);
    b.Partition(32, 0, 300, 100); // partition 0: sectors 300 onwards
    b.LogicalVolume(33, 0, 0);
    b.Terminator(34);
    b.FileSet(300, 1, 0);
    // Root directory, embedded in its entry at block 1.
    const auto root = B::Fid(0x08, 1, 0, u"") + B::Fid(0, 2, 0, u"small.txt") +
                      B::Fid(0, 3, 0, u"multi.bin") + B::Fid(0x02, 10, 0, u"Sub") +
                      B::Fid(0x02, 1, 0, u"Loop") +
                      B::Fid(0, 4, 0, u"wide \u00FC\u0436.txt", true, 6) +
                      B::Fid(0, 5, 0, u"empty") + B::Fid(0, 7, 0, u"bad.txt");
    b.Entry(301, false, B::Form::Embedded, root.size(), 0, root);
    // small.txt: data embedded after 20 bytes of extended attributes.
    const std::string small = "tiny data";
    b.Entry(
        302, false, B::Form::Embedded, small.size(), 20,
        std::vector<std::byte>(reinterpret_cast<const std::byte*>(small.data()),
                               reinterpret_cast<const std::byte*>(small.data()) + small.size()));
    // multi.bin: 2,048 recorded bytes, a 2,048-byte hole, then 100 bytes whose descriptor lies
    // in an allocation extent descriptor at block 6.
    b.Entry(303, false, B::Form::Short, 4196, 0,
            B::ShortAd(2048, 20) + B::ShortAd(2048, 0, 1) + B::ShortAd(2048, 6, 3));
    b.AllocationExtent(306, B::ShortAd(100, 21));
    b.Data(320, "AAAA");
    b.Data(321, "tail");
    // The wide-named file: one long descriptor.
    b.Entry(304, false, B::Form::Long, 5, 0, B::LongAd(5, 22, 0));
    b.Data(322, "wide!");
    b.Entry(305, false, B::Form::Embedded, 0, 0, {}); // empty
    // Block 7 holds no entry: bad.txt is damaged.
    // Sub: an extended entry whose directory data lies at block 11.
    const auto sub = B::Fid(0x08, 1, 0, u"") + B::Fid(0, 12, 0, u"deep.txt");
    b.Entry(310, true, B::Form::Short, sub.size(), 0,
            B::ShortAd(static_cast<std::uint32_t>(sub.size()), 11));
    std::copy(sub.begin(), sub.end(), b.bytes().begin() + 311 * 2048);
    const std::string deep = "deep";
    b.Entry(312, true, B::Form::Embedded, 4, 0,
            std::vector<std::byte>(reinterpret_cast<const std::byte*>(deep.data()),
                                   reinterpret_cast<const std::byte*>(deep.data()) + 4));
    return b;
}

TEST(UdfBuilt, EveryStorageFormComesOutByteExact) {
    const WalkOutcome walk = unp::kit::Walk(&unp::OpenIso, BuiltVolume().bytes());
    ASSERT_TRUE(walk.opened);
    const std::string multi =
        "AAAA" + std::string(2044, '\0') + std::string(2048, '\0') + "tail" + std::string(96, '\0');
    EXPECT_EQ(Items(walk), (Names{{"small.txt", "tiny data"},
                                  {"multi.bin", multi},
                                  {"Sub\\deep.txt", "deep"},
                                  {"wide \u00FC\u0436.txt", "wide!"},
                                  {"bad.txt", "code 2"}}));
    EXPECT_EQ(walk.end, OXA_UNP_END);
}

// UDF 2.50: the file set, directories and entries live in the metadata partition, whose
// blocks are those of the metadata file; file data stays in the physical partition.
TEST(UdfBuilt, TheMetadataPartitionIsReadThroughItsFile) {
    using B = UdfBuilder;
    B b(400);
    b.Recognition({"BEA01", "NSR03", "TEA01"});
    b.Anchor(32, 4);
    b.Partition(32, 0, 300, 100);
    b.LogicalVolume(33, 0, 1, 50); // file set at metadata block 0; metadata file at block 50
    b.Terminator(34);
    // The metadata file: two pieces, metadata blocks 0-1 at physical 60-61, 2-3 at 70-71.
    b.Entry(350, false, B::Form::Short, 4 * 2048, 0, B::ShortAd(4096, 60) + B::ShortAd(4096, 70));
    b.FileSet(360, 1, 1);
    const auto root =
        B::Fid(0x08, 1, 1, u"") + B::Fid(0, 2, 1, u"inside.txt") + B::Fid(0, 3, 1, u"data.bin");
    b.Entry(361, false, B::Form::Embedded, root.size(), 0, root);
    const std::string inside = "in the entry";
    b.Entry(
        370, true, B::Form::Embedded, inside.size(), 0,
        std::vector<std::byte>(reinterpret_cast<const std::byte*>(inside.data()),
                               reinterpret_cast<const std::byte*>(inside.data()) + inside.size()));
    b.Entry(371, false, B::Form::Long, 9, 0, B::LongAd(9, 40, 0));
    b.Data(340, "physical!");
    const WalkOutcome walk = unp::kit::Walk(&unp::OpenIso, b.bytes());
    ASSERT_TRUE(walk.opened);
    EXPECT_EQ(Items(walk), (Names{{"inside.txt", "in the entry"}, {"data.bin", "physical!"}}));
}

// An allocation extent descriptor that names itself as the next one ends at the limit, with
// the file answered as cut short rather than read forever.
TEST(UdfBuilt, ALoopOfAllocationExtentsEnds) {
    using B = UdfBuilder;
    UdfBuilder b = BuiltVolume();
    // multi.bin claims 1 TiB; its descriptors go on at block 6, which points at itself.
    b.Entry(303, false, B::Form::Short, 1ull << 40, 0,
            B::ShortAd(2048, 20) + B::ShortAd(2048, 6, 3));
    b.AllocationExtent(306, B::ShortAd(2048, 20) + B::ShortAd(2048, 6, 3));
    const WalkOutcome walk = unp::kit::Walk(&unp::OpenIso, b.bytes(), {.maxItemSize = 1 << 30});
    ASSERT_TRUE(walk.opened);
    ASSERT_GE(walk.items.size(), 2u);
    EXPECT_EQ(platform::Utf16ToUtf8(walk.items[1].name), "multi.bin");
    EXPECT_NE(walk.items[1].code, OXA_UNP_ITEM);
    EXPECT_EQ(walk.end, OXA_UNP_END);
}

// The recognition sequence must be complete and in place; a tail of zeros ends the search.
TEST(UdfBuilt, RecognitionNeedsBeginAndEndInPlace) {
    const struct {
        std::vector<std::string_view> ids;
        bool opens;
    } cases[] = {
        {{"BEA01", "NSR02", "TEA01"}, true},
        {{"BEA01", "TEA01"}, true},
        {{"BEA01", "NSR02", "BOOT2", "TEA01"}, false}, // two descriptors before the end
        {{"BEA01", "NSR02"}, false},                   // zeros after: never ends
        {{"NSR02", "TEA01"}, false},
    };
    for (const auto& c : cases) {
        UdfBuilder b = BuiltVolume();
        std::fill_n(b.bytes().begin() + 16 * 2048, 4 * 2048, std::byte{0});
        b.Recognition(c.ids);
        EXPECT_EQ(unp::kit::Walk(&unp::OpenIso, b.bytes()).opened, c.opens) << c.ids.size();
    }
}

TEST(UdfBuilt, DamagedCopiesAreSurvived) {
    ScratchDir dir;
    ASSERT_TRUE(RunIn(dir.path(), "mkdir tmp"));
    const auto image = BuiltVolume().bytes();
    // Damage where the structures are: the sequence, the anchor and the partition's start.
    SweepDamage(image, 256 * 2048, 57 * 2048, 300, dir / "tmp");
}

} // namespace
} // namespace oxa::isotest
