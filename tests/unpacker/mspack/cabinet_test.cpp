// The CABMS family in process through the test kit: cabinets made at test time by gcab
// (stored and MSZIP) and clam.cab, walked from memory and from a file, into buffers and
// temporary files, through the stingy input, and checked against cabextract's extraction;
// a cabinet behind a stub at a start offset; the item-size cap tested before any buffer is
// asked for; damaged copies survived with no file left behind.
#include "../support.h"
#include "core/memory_hooks.h"
#include "mspack/cabinet.h"
#include "mutation.h"
#include "oxa/platform/text.h"
#include "peer_walk.h"
#include "walk.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <random>

namespace oxa::unptest {
namespace {

using unp::kit::Delivery;
using unp::kit::WalkOptions;
using unp::kit::WalkOutcome;

struct CabFixture {
    const char* name;
    const char* make; // shell in a scratch folder holding src/; makes a.cab
};

// src/ holds text, random bytes, a nested file and an empty file (passed over).
const CabFixture kCabFixtures[] = {
    {"stored", "gcab -c a.cab src/b.txt src/a.bin src/dir/c.txt src/empty"},
    {"mszip", "gcab -c -z a.cab src/b.txt src/a.bin src/dir/c.txt src/empty"},
    {"clam_cab", "cp /usr/share/clamav-testfiles/clam.cab a.cab"},
};

std::vector<std::byte> MakeCabinet(const CabFixture& f, const ScratchDir& dir) {
    const std::string make = "cd " + Quote(dir.path()) +
                             " && mkdir -p src/dir && seq 1 30000 > src/b.txt && head -c 50000 "
                             "/dev/urandom > src/a.bin && echo inner > src/dir/c.txt && : > "
                             "src/empty && " +
                             f.make;
    EXPECT_EQ(Shell(make + " 2>&1").status, 0) << make;
    return ReadAll(dir / "a.cab");
}

// What cabextract extracts: non-empty files by path, with their SHA-256.
std::map<std::string, std::string> Cabextract(const std::string& cabinet, const ScratchDir& dir) {
    const std::string out = dir / "peer";
    std::filesystem::remove_all(out);
    const auto run = Shell("cabextract -q -d " + Quote(out) + " " + Quote(cabinet) + " 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    return PeerTree(out);
}

class CabMsFixtures : public ::testing::TestWithParam<CabFixture> {};

TEST_P(CabMsFixtures, ItemsEqualCabextractInEveryMode) {
    OXA_REQUIRE(oxa::test::Tool("cabextract"));
    OXA_REQUIRE(oxa::test::Tool("gcab"));
    ScratchDir dir;
    const auto cabinet = MakeCabinet(GetParam(), dir);
    ASSERT_FALSE(HasFailure());
    const auto peer = Cabextract(dir / "a.cab", dir);
    ASSERT_FALSE(peer.empty());
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        const WalkOutcome walk = unp::kit::Walk(&unp::OpenCabMs, cabinet, OptionsFor(mode));
        ASSERT_TRUE(walk.opened);
        EXPECT_EQ(walk.end, OXA_UNP_END);
        EXPECT_EQ(walk.items.size(), peer.size()) << "only non-empty files are offered";
        EXPECT_EQ(Delivered(walk), peer);
        EXPECT_EQ(walk.leftovers, 0u);
        EXPECT_EQ(walk.exceptions, 0);
    }
}

TEST_P(CabMsFixtures, DamagedCopiesEndCleanly) {
    OXA_REQUIRE(oxa::test::Tool("gcab"));
    ScratchDir dir;
    const auto cabinet = MakeCabinet(GetParam(), dir);
    ASSERT_FALSE(cabinet.empty());
    unp::kit::ForEachMutation(
        cabinet, 200,
        [&](const unp::kit::Mutation& m) {
            WalkOptions options;
            options.delivery = m.number % 2 ? Delivery::Files : Delivery::Buffers;
            options.maxItemSize = 1 << 20;
            const WalkOutcome walk = unp::kit::Walk(&unp::OpenCabMs, m.bytes, options);
            EXPECT_FALSE(walk.ranOut) << m.what;
            EXPECT_EQ(walk.exceptions, 0) << m.what;
            EXPECT_EQ(walk.leftovers, 0u) << m.what;
        },
        64);
}

INSTANTIATE_TEST_SUITE_P(CabMs, CabMsFixtures, ::testing::ValuesIn(kCabFixtures),
                         [](const auto& info) { return std::string(info.param.name); });

// A cabinet behind 1,000 random bytes opens at its start offset, from memory and from a
// file, with the items of the bare cabinet; at offset 0 nothing opens.
TEST(CabMsFamily, CabinetBehindAStubOpensAtItsStartOffset) {
    OXA_REQUIRE(oxa::test::Tool("gcab"));
    ScratchDir dir;
    const auto cabinet = MakeCabinet(kCabFixtures[1], dir);
    std::vector<std::byte> image(1000);
    std::mt19937 random(7);
    for (auto& b : image)
        b = static_cast<std::byte>(random() & 0xFF);
    image[0] = std::byte{'M'}; // a stub that starts like a cabinet must not fool the reader
    image.insert(image.end(), cabinet.begin(), cabinet.end());
    const auto bare = Delivered(unp::kit::Walk(&unp::OpenCabMs, cabinet));
    ASSERT_EQ(bare.size(), 3u);
    for (bool fromFile : {false, true}) {
        SCOPED_TRACE(fromFile ? "file" : "memory");
        WalkOptions options;
        options.fromFile = fromFile;
        EXPECT_FALSE(unp::kit::Walk(&unp::OpenCabMs, image, options).opened);
        options.startOffset = 1000;
        const WalkOutcome walk = unp::kit::Walk(&unp::OpenCabMs, image, options);
        ASSERT_TRUE(walk.opened);
        EXPECT_EQ(Delivered(walk), bare);
    }
}

// Item buffers asked of the engine, by size.
std::vector<std::size_t> gAsked;
int CountingItemAllocate(int32_t, void** block, unsigned size) {
    gAsked.push_back(size);
    *block = std::malloc(size);
    return *block != nullptr ? 0 : -1;
}

// An entry of exactly the cap is delivered; the cap one byte lower makes it too large, and
// then no item buffer is asked for at all (a crafted size must not pull gigabytes).
TEST(CabMsFamily, ItemSizeCapIsTestedBeforeABufferIsAsked) {
    OXA_REQUIRE(oxa::test::Tool("gcab"));
    ScratchDir dir;
    ASSERT_EQ(Shell("cd " + Quote(dir.path()) +
                    " && head -c 4321 /dev/urandom > one && gcab -c -z a.cab one")
                  .status,
              0);
    const auto cabinet = ReadAll(dir / "a.cab");
    unp::MemoryCallbacks callbacks;
    callbacks.itemAllocate = &CountingItemAllocate;
    callbacks.itemRelease = [](int32_t, void* block) { std::free(block); };
    unp::SetMemoryCallbacks(callbacks);
    struct Reset {
        ~Reset() { unp::SetMemoryCallbacks({}); }
    } reset;
    const auto input = unp::Input::FromMemory(cabinet, 0);
    ASSERT_TRUE(input);
    for (const uint64_t cap : {4321u, 4320u}) {
        SCOPED_TRACE(cap);
        gAsked.clear();
        unp::SinkSettings sink;
        sink.maxItemSize = cap;
        sink.tempName = [&](int32_t i) { return dir / ("item" + std::to_string(i)); };
        auto cab = unp::OpenCabinet(*input, sink);
        ASSERT_TRUE(cab);
        const unp::ItemResult item = cab->Item(0);
        EXPECT_EQ(cab->Item(1).code, OXA_UNP_END);
        EXPECT_EQ(unp::CloseCabinet(std::move(cab)), 0);
        if (cap == 4321u) {
            EXPECT_EQ(item.code, OXA_UNP_ITEM);
            EXPECT_EQ(item.buffer.size(), 4321u);
            EXPECT_EQ(gAsked, std::vector<std::size_t>{4321u});
        } else {
            EXPECT_EQ(item.code, OXA_UNP_TOO_LARGE);
            EXPECT_TRUE(gAsked.empty()) << "a buffer was asked for an item over the cap";
        }
        EXPECT_EQ(platform::Utf16ToUtf8(item.name), "one");
    }
    EXPECT_EQ(unp::CloseCabinet(nullptr), OXA_UNP_SKIPPED);
}

// Damaged compressed data: the item answers skipped with libmspack's reason, the walk goes
// on, and the partly written temporary file is gone.
TEST(CabMsFamily, AnItemThatFailsToDecodeLeavesNoFile) {
    OXA_REQUIRE(oxa::test::Tool("gcab"));
    ScratchDir dir;
    ASSERT_EQ(Shell("cd " + Quote(dir.path()) +
                    " && seq 1 200000 > big && echo tail > small && gcab -c -z a.cab big small")
                  .status,
              0);
    auto cabinet = ReadAll(dir / "a.cab");
    // Past the headers and the first data blocks: the last part of the folder's data.
    for (std::size_t i = cabinet.size() - 600; i < cabinet.size() - 500; ++i)
        cabinet[i] ^= std::byte{0x5A};
    for (Delivery delivery : {Delivery::Buffers, Delivery::Files}) {
        WalkOptions options;
        options.delivery = delivery;
        const WalkOutcome walk = unp::kit::Walk(&unp::OpenCabMs, cabinet, options);
        ASSERT_TRUE(walk.opened);
        ASSERT_EQ(walk.items.size(), 2u);
        EXPECT_EQ(walk.items[0].code, OXA_UNP_DATA_ERROR);
        EXPECT_NE(walk.items[0].diagnostic, "");
        EXPECT_EQ(walk.leftovers, 0u);
    }
}

TEST(CabMsFamily, SnifferWantsTheSignatureAndItsZeroField) {
    struct Case {
        std::string_view head;
        bool cabinet;
    };
    const Case cases[] = {
        {{"MSCF\0\0\0\0\x10\0", 10}, true},
        {{"MSCF\0\0\0\1", 8}, false},
        {"MSCF", false},
        {{"ISc(\0\0\0\0", 8}, false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unp::SniffCabMs(std::as_bytes(std::span(c.head))), c.cabinet) << c.head.size();
    }
}

} // namespace
} // namespace oxa::unptest
