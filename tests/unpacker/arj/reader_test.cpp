// The ARJ reader in process through the test kit's walk, over archives made by the real
// archiver: every item equals what `arj x` extracts, from memory and from a file, through the
// stingy input, into buffers and into files; hostile copies of real archives (fields edited,
// header CRC resealed) answer their codes and the walk goes on where it should; a few hundred
// damaged copies of every fixture are survived.
#include "arj/arj_reader.h"
#include "arj_fixtures.h"
#include "mutation.h"
#include "oxa/bytes/crc32.h"
#include "oxa/test/byte_writer.h"
#include "walk.h"

#include <fstream>
#include <gtest/gtest.h>

namespace oxa::arjtest {
namespace {

using unp::kit::Delivery;
using unp::kit::WalkOptions;
using unp::kit::WalkOutcome;

WalkOutcome WalkArj(std::span<const std::byte> archive, WalkOptions options = {}) {
    return unp::kit::Walk(&unp::OpenArj, archive, options);
}

std::map<std::string, std::string> DeliveredHashes(const WalkOutcome& walk) {
    std::map<std::string, std::string> got;
    for (const auto* item : walk.Delivered())
        got[Narrow(item->name)] = unptest::HashBytes(item->bytes.data(), item->bytes.size());
    return got;
}

// The peer's files less the empty ones, which carry nothing to scan and are passed over.
std::map<std::string, std::string> WithoutEmptyFiles(std::map<std::string, std::string> peer) {
    const std::string empty = unptest::HashBytes(nullptr, 0);
    std::erase_if(peer, [&](const auto& file) { return file.second == empty; });
    return peer;
}

struct Mode {
    const char* name;
    WalkOptions options;
};
const Mode kModes[] = {
    {"memory_buffers", {}},
    {"memory_files", {.delivery = Delivery::Files}},
    {"file_buffers", {.fromFile = true}},
    {"file_files", {.fromFile = true, .delivery = Delivery::Files}},
    {"stingy_memory", {.stingy = true}},
    {"stingy_file_files", {.fromFile = true, .stingy = true, .delivery = Delivery::Files}},
};

class ArjFixtureTest : public ::testing::TestWithParam<ArjFixture> {};

TEST_P(ArjFixtureTest, EveryItemEqualsTheArchiversExtraction) {
    ScratchDir dir;
    const auto archive = MakeArchive(GetParam(), dir);
    ASSERT_FALSE(archive.empty());
    const auto peer = WithoutEmptyFiles(PeerHashes(dir / "a.arj", dir));
    ASSERT_FALSE(peer.empty());
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        const WalkOutcome walk = WalkArj(archive, mode.options);
        ASSERT_TRUE(walk.opened);
        EXPECT_EQ(walk.end, OXA_UNP_END) << walk.items.size();
        for (const auto& item : walk.items)
            EXPECT_EQ(item.code, OXA_UNP_ITEM) << Narrow(item.name) << ": " << item.diagnostic;
        EXPECT_EQ(DeliveredHashes(walk), peer);
        EXPECT_EQ(walk.leftovers, 0u);
    }
}

TEST_P(ArjFixtureTest, DamagedCopiesAreSurvived) {
    ScratchDir dir;
    const auto archive = MakeArchive(GetParam(), dir);
    ASSERT_FALSE(archive.empty());
    ASSERT_EQ(unptest::Shell("mkdir " + unptest::Quote(dir / "tmp")).status, 0);
    unp::kit::ForEachMutation(
        archive, 300,
        [&](const unp::kit::Mutation& m) {
            WalkOptions options;
            options.maxItemSize = 1 << 20;
            options.maxCalls = 64;
            options.tempFolder = dir / "tmp";
            options.delivery = m.number % 2 ? Delivery::Files : Delivery::Buffers;
            const WalkOutcome walk = WalkArj(m.bytes, options);
            EXPECT_EQ(walk.exceptions, 0) << m.number << ": " << m.what;
            EXPECT_EQ(walk.leftovers, 0u) << m.number << ": " << m.what;
            EXPECT_FALSE(walk.ranOut) << m.number << ": " << m.what;
            for (const auto* item : walk.Delivered())
                EXPECT_LE(item->bytes.size(), std::size_t{1} << 20) << m.number;
        },
        64);
}

INSTANTIATE_TEST_SUITE_P(Arj, ArjFixtureTest, ::testing::ValuesIn(Fixtures()),
                         [](const auto& info) { return std::string(info.param.name); });

// Text entries made on a host other than UNIX lose bit 7 as `arj x` clears it, in both
// deliveries and without line ends widened; the CRC is checked on the stored bytes.
TEST(ArjText, EntriesFromOtherHostsHaveBit7ClearedAsTheArchiverDoes) {
    ScratchDir dir;
    auto archive = MakeArchive(FixtureNamed("text"), dir);
    ASSERT_FALSE(archive.empty());
    const auto unix = WalkArj(archive);
    for (const HeaderAt& h : ListHeaders(archive))
        SetU8(archive, h, kHost, 0); // MS-DOS
    {
        std::ofstream out(dir / "dos.arj", std::ios::binary);
        out.write(reinterpret_cast<const char*>(archive.data()),
                  static_cast<std::streamsize>(archive.size()));
    }
    const auto peer = PeerHashes(dir / "dos.arj", dir);
    for (Delivery delivery : {Delivery::Buffers, Delivery::Files}) {
        const WalkOutcome dos = WalkArj(archive, {.delivery = delivery});
        ASSERT_EQ(dos.items.size(), unix.items.size());
        EXPECT_EQ(DeliveredHashes(dos), peer);
        bool highBitsSeen = false;
        for (std::size_t i = 0; i < dos.items.size(); ++i) {
            ASSERT_EQ(dos.items[i].code, OXA_UNP_ITEM) << dos.items[i].diagnostic;
            std::vector<std::byte> cleared = unix.items[i].bytes;
            for (std::byte& b : cleared) {
                highBitsSeen |= (b & std::byte{0x80}) != std::byte{0};
                b &= std::byte{0x7F};
            }
            EXPECT_TRUE(dos.items[i].bytes == cleared) << i;
        }
        EXPECT_TRUE(highBitsSeen); // the text holds UTF-8 letters
    }
}

// A real method-1 archive (entries sub/deep/nums.txt, text.txt, bin.dat in the archiver's
// order) for the edits below.
class ArjEdits : public ::testing::Test {
  protected:
    void SetUp() override {
        archive_ = MakeArchive(FixtureNamed("method1"), dir_);
        ASSERT_FALSE(archive_.empty());
        for (const HeaderAt& h : ListHeaders(archive_))
            if (h.originalSize != 0) entries_.push_back(h);
        ASSERT_EQ(entries_.size(), 3u);
        plain_ = WalkArj(archive_);
        ASSERT_EQ(plain_.items.size(), 3u);
    }
    // The i-th entry with data (the empty file's entry lies among them).
    const HeaderAt& Entry(std::size_t i) const { return entries_[i]; }
    // The codes of a walk, and the delivered items' bytes checked against the plain walk's.
    std::vector<int32_t> Codes(const WalkOutcome& walk) const {
        std::vector<int32_t> codes;
        for (std::size_t i = 0; i < walk.items.size(); ++i) {
            codes.push_back(walk.items[i].code);
            if (walk.items[i].code == OXA_UNP_ITEM && i < plain_.items.size()) {
                EXPECT_TRUE(walk.items[i].bytes == plain_.items[i].bytes) << i;
            }
        }
        return codes;
    }

    ScratchDir dir_;
    std::vector<std::byte> archive_;
    std::vector<HeaderAt> entries_;
    WalkOutcome plain_;
};

// Each edit is to the first entry with data; the entries after it must still come.
TEST_F(ArjEdits, RefusedEntriesAnswerTheirCodeAndTheWalkGoesOn) {
    struct Case {
        const char* name;
        Field field;
        std::uint8_t value;
        int32_t code;
    };
    const Case cases[] = {
        {"garbled", kFlags, 0x01, OXA_UNP_ENCIPHERED},
        {"extract_version_4", kExtractVersion, 4, OXA_UNP_UNSUPPORTED},
        {"method_5", kMethod, 5, OXA_UNP_UNSUPPORTED},
        {"file_type_chapter", kFileType, 5, OXA_UNP_UNSUPPORTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto edited = archive_;
        SetU8(edited, Entry(0), c.field, c.value);
        for (Delivery delivery : {Delivery::Buffers, Delivery::Files}) {
            const WalkOutcome walk = WalkArj(edited, {.delivery = delivery});
            EXPECT_EQ(Codes(walk), (std::vector<int32_t>{c.code, OXA_UNP_ITEM, OXA_UNP_ITEM}));
            EXPECT_EQ(walk.items[0].name, plain_.items[0].name);
            EXPECT_EQ(walk.end, OXA_UNP_END);
            EXPECT_EQ(walk.leftovers, 0u);
        }
    }
}

TEST_F(ArjEdits, MethodFourFromAVersionOneArchiverIsRefused) {
    ScratchDir dir;
    auto archive = MakeArchive(FixtureNamed("method4"), dir);
    const auto headers = ListHeaders(archive);
    ASSERT_GE(headers.size(), 2u);
    SetU8(archive, headers[1], kArchiverVersion, 1);
    const WalkOutcome walk = WalkArj(archive);
    ASSERT_FALSE(walk.items.empty());
    EXPECT_EQ(walk.items[0].code, OXA_UNP_UNSUPPORTED);
    ASSERT_EQ(walk.items.size(), 3u);
    EXPECT_EQ(walk.items[1].code, OXA_UNP_ITEM);
}

// A wrong CRC or damaged data fails that entry only, in both deliveries, and leaves no file.
TEST_F(ArjEdits, AFailedEntryIsFollowedByTheNextAndLeavesNoFile) {
    auto wrongCrc = archive_;
    SetU32(wrongCrc, Entry(1), kOriginalCrc, 0x12345678);
    auto damaged = archive_;
    damaged[Entry(1).data + Entry(1).compressedSize / 2] ^= std::byte{0x5A};
    for (Delivery delivery : {Delivery::Buffers, Delivery::Files}) {
        const WalkOutcome a = WalkArj(wrongCrc, {.delivery = delivery});
        EXPECT_EQ(Codes(a), (std::vector<int32_t>{OXA_UNP_ITEM, OXA_UNP_CRC_ERROR, OXA_UNP_ITEM}));
        EXPECT_EQ(a.leftovers, 0u);
        const WalkOutcome b = WalkArj(damaged, {.delivery = delivery});
        ASSERT_EQ(b.items.size(), 3u);
        EXPECT_TRUE(b.items[1].code == OXA_UNP_CRC_ERROR || b.items[1].code == OXA_UNP_DATA_ERROR)
            << b.items[1].code;
        EXPECT_EQ(b.items[2].code, OXA_UNP_ITEM);
        EXPECT_EQ(b.leftovers, 0u);
    }
}

// An entry whose original size reads 0 is passed over; its data was once not skipped, so
// the next header was looked for inside that data and the walk ended early.
TEST_F(ArjEdits, EmptyEntryWithDataHasItsDataSkipped) {
    auto edited = archive_;
    SetU32(edited, Entry(0), kOriginalSize, 0);
    const WalkOutcome walk = WalkArj(edited);
    ASSERT_EQ(walk.items.size(), 2u);
    EXPECT_EQ(walk.items[0].name, plain_.items[1].name);
    EXPECT_TRUE(walk.items[0].bytes == plain_.items[1].bytes);
    EXPECT_EQ(walk.items[1].name, plain_.items[2].name);
}

TEST_F(ArjEdits, AnEntryOverTheItemCapIsTooLargeAndTheNextFollows) {
    const WalkOutcome walk = WalkArj(archive_, {.maxItemSize = 100'000});
    // nums.txt (23,893 bytes) and text.txt fit; bin.dat (190,000 bytes) does not.
    EXPECT_EQ(Codes(walk), (std::vector<int32_t>{OXA_UNP_ITEM, OXA_UNP_ITEM, OXA_UNP_TOO_LARGE}));
}

TEST_F(ArjEdits, TruncatedDataIsADataError) {
    const std::vector<std::byte> cut(
        archive_.begin(), archive_.begin() + static_cast<std::ptrdiff_t>(
                                                 Entry(2).data + Entry(2).compressedSize / 2));
    const WalkOutcome walk = WalkArj(cut);
    EXPECT_EQ(Codes(walk), (std::vector<int32_t>{OXA_UNP_ITEM, OXA_UNP_ITEM, OXA_UNP_DATA_ERROR}));
    EXPECT_EQ(walk.end, OXA_UNP_END);
}

// A header that fails its checks ends the walk: no search for a later header is made.
TEST_F(ArjEdits, ABadHeaderEndsTheWalk) {
    auto negative = archive_;
    SetU32(negative, Entry(1), kCompressedSize, 0x80000000u);
    auto badCrc = archive_;
    badCrc[Entry(1).basic + kOriginalSize] ^= std::byte{1}; // not resealed
    for (const auto* edited : {&negative, &badCrc}) {
        const WalkOutcome walk = WalkArj(*edited);
        EXPECT_EQ(Codes(walk), (std::vector<int32_t>{OXA_UNP_ITEM}));
        EXPECT_EQ(walk.end, OXA_UNP_END);
    }
}

// Stubs: a header id with a wrong CRC inside the stub is passed over; the main header must
// start below 500,000 bytes into the file.
TEST_F(ArjEdits, TheMainHeaderIsFoundBehindAStubUpToItsBound) {
    auto behind = [&](std::size_t stubLength) {
        oxa::test::ByteWriter w;
        w.Fill(100, 0x90);
        w.Le16(0xEA60).Le16(40).Fill(40, 0x41).Le32(0xDEADBEEF); // an id whose CRC fails
        w.Fill(stubLength - w.size(), 0x00);
        w.Bytes(archive_);
        return w.Take();
    };
    const WalkOutcome near = WalkArj(behind(499'000));
    ASSERT_TRUE(near.opened);
    EXPECT_EQ(Codes(near), (std::vector<int32_t>{OXA_UNP_ITEM, OXA_UNP_ITEM, OXA_UNP_ITEM}));
    EXPECT_FALSE(WalkArj(behind(600'000)).opened);
    EXPECT_FALSE(WalkArj(behind(600'000), {.fromFile = true}).opened);
}

// Built field by field: a main header, then one stored file entry whose basic header is
// padded with a comment to `size` bytes (and the main header to `mainSize`).
std::vector<std::byte> WithHeaderSize(std::size_t size, std::size_t mainSize = 40) {
    auto header = [](oxa::test::ByteWriter& w, std::size_t size, std::uint8_t fileType,
                     std::string_view name, std::span<const std::byte> data) {
        oxa::test::ByteWriter b;
        b.U8(30).U8(11).U8(1).U8(2);      // first header size, versions, host UNIX
        b.U8(0).U8(0).U8(fileType).U8(0); // flags, method 0, file type, reserved
        b.Le32(0);                        // time
        b.Le32(static_cast<std::uint32_t>(data.size()))
            .Le32(static_cast<std::uint32_t>(data.size()));
        b.Le32(bytes::Crc32Update(0, data)); // original CRC
        b.Le16(0).Le16(0).Le16(0);           // name position, mode, host data
        b.Text(name).U8(0);                  // name
        b.Fill(size - b.size(), 0);          // comment (and its end)
        w.Le16(0xEA60).Le16(static_cast<std::uint16_t>(size)).Bytes(b.bytes());
        w.Le32(bytes::Crc32Update(0, b.bytes())).Le16(0); // header CRC, no extended header
        w.Bytes(data);
    };
    const std::string text = "payload";
    const auto data = std::as_bytes(std::span(text));
    oxa::test::ByteWriter w;
    header(w, mainSize, 2, "x.arj", {});
    header(w, size, 0, "x.bin", data);
    w.Le16(0xEA60).Le16(0); // end of archive
    return w.Take();
}

TEST(ArjHeaders, ABasicHeaderOf4136BytesIsReadAnd4137EndsTheWalk) {
    const WalkOutcome largest = WalkArj(WithHeaderSize(4136));
    ASSERT_EQ(largest.items.size(), 1u);
    EXPECT_EQ(largest.items[0].code, OXA_UNP_ITEM);
    EXPECT_EQ(Narrow(largest.items[0].name), "x.bin");
    const WalkOutcome tooLarge = WalkArj(WithHeaderSize(4137));
    ASSERT_TRUE(tooLarge.opened);
    EXPECT_TRUE(tooLarge.items.empty());
    EXPECT_EQ(tooLarge.end, OXA_UNP_END);
}

TEST(ArjHeaders, TheSnifferWantsAWholeHeaderWithItsCrc) {
    const auto archive = WithHeaderSize(60);
    EXPECT_TRUE(unp::SniffArj(archive));
    EXPECT_FALSE(unp::SniffArj(std::span(archive).first(20))); // cut inside the header
    auto damaged = archive;
    damaged[10] ^= std::byte{1};
    EXPECT_FALSE(unp::SniffArj(damaged));
    // A main header with a comment longer than the 4 KiB head is claimed on its fixed fields.
    const auto longMain = WithHeaderSize(60, 4136);
    EXPECT_TRUE(unp::SniffArj(std::span(longMain).first(4096)));
    EXPECT_EQ(WalkArj(longMain).items.size(), 1u);
}

} // namespace
} // namespace oxa::arjtest
