// The 7-Zip family through the reader test kit, in process: the stingy input (one byte per
// read) yields the same items as a plain walk, and a thousand damaged copies of every
// fixture neither crash, hang, throw nor leave a temporary file behind.
#include "mutation.h"
#include "sevenzip/container.h"
#include "sevenzip/in_streams.h"
#include "walk.h"
#include "zip7_fixture_table.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string_view>

namespace oxa::unptest {
namespace {

using unp::kit::WalkOptions;
using unp::kit::WalkOutcome;

constexpr std::size_t kMutations = 1000;

WalkOptions OptionsFor(const Fixture& f) {
    WalkOptions options;
    if (std::string_view(f.args).find("--password secret") != std::string_view::npos)
        options.password = "secret";
    return options;
}

class Zip7Kit : public ::testing::TestWithParam<Fixture> {};

TEST_P(Zip7Kit, StingyInputYieldsTheSameItems) {
    const Fixture& f = GetParam();
    std::string why;
    ASSERT_TRUE(FixtureAvailable(f, &why)) << why;
    ScratchDir dir;
    (void)MakeFixture(f, dir);
    ASSERT_FALSE(HasFailure());
    const std::vector<std::byte> archive = ReadAll(dir / f.archive);
    const WalkOutcome plain = unp::kit::Walk(&unp::OpenSevenZip, archive, OptionsFor(f));
    ASSERT_TRUE(plain.opened);
    ASSERT_FALSE(plain.Delivered().empty());
    for (bool fromFile : {false, true}) {
        SCOPED_TRACE(fromFile ? "file" : "memory");
        WalkOptions options = OptionsFor(f);
        options.stingy = true;
        options.fromFile = fromFile;
        const WalkOutcome stingy = unp::kit::Walk(&unp::OpenSevenZip, archive, options);
        ASSERT_TRUE(stingy.opened);
        EXPECT_EQ(stingy.end, plain.end);
        ASSERT_EQ(stingy.items.size(), plain.items.size());
        for (std::size_t i = 0; i < plain.items.size(); ++i) {
            EXPECT_EQ(stingy.items[i].code, plain.items[i].code) << i;
            EXPECT_EQ(stingy.items[i].name, plain.items[i].name) << i;
            EXPECT_TRUE(stingy.items[i].bytes == plain.items[i].bytes) << i;
        }
        EXPECT_EQ(stingy.leftovers, 0u);
    }
}

TEST_P(Zip7Kit, AThousandDamagedCopiesAreSurvived) {
    const Fixture& f = GetParam();
    std::string why;
    ASSERT_TRUE(FixtureAvailable(f, &why)) << why;
    ScratchDir dir;
    (void)MakeFixture(f, dir);
    ASSERT_FALSE(HasFailure());
    const std::vector<std::byte> archive = ReadAll(dir / f.archive);
    ASSERT_EQ(Shell("mkdir " + Quote(dir / "tmp")).status, 0);
    unp::kit::ForEachMutation(
        archive, kMutations,
        [&](const unp::kit::Mutation& m) {
            WalkOptions options = OptionsFor(f);
            options.maxItemSize = 1 << 20;
            options.maxCalls = 64;
            options.tempFolder = dir / "tmp";
            options.delivery =
                m.number % 2 ? unp::kit::Delivery::Files : unp::kit::Delivery::Buffers;
            const WalkOutcome walk = unp::kit::Walk(&unp::OpenSevenZip, m.bytes, options);
            EXPECT_EQ(walk.exceptions, 0) << m.number << ": " << m.what;
            EXPECT_EQ(walk.leftovers, 0u) << m.number << ": " << m.what;
            EXPECT_FALSE(walk.ranOut) << m.number << ": " << m.what;
        },
        64);
}

// The handler's view of the input reads ahead: whatever mix of small and large reads, seeks
// backwards and forwards, reads across the end of what was read ahead and past the input's
// end, each read answers the input's own bytes at its position (and a stingy input, one byte a
// read, still gets through).
TEST(Zip7KitStreams, ReadAheadAnswersTheInputsOwnBytes) {
    std::vector<std::byte> image(200'000);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::byte>((i * 131 + i / 251) & 0xFF);
    struct Step {
        uint64_t at;
        uint32_t size;
    };
    const Step steps[] = {{0, 10},         {10, 500},     {65'530, 20},     {100, 70'000},
                          {65'536, 1},     {199'990, 50}, {200'000, 8},     {250'000, 8},
                          {131'000, 4096}, {65'000, 600}, {64'000, 200'000}};
    const auto memory = unp::Input::FromMemory(image, 0);
    ASSERT_TRUE(memory);
    for (const bool stingy : {false, true}) {
        SCOPED_TRACE(stingy ? "stingy" : "plain");
        unp::sevenzip::InStream stream(stingy ? memory->Stingy() : *memory);
        for (const Step& step : steps) {
            SCOPED_TRACE(step.at);
            uint64_t position = 0;
            ASSERT_EQ(
                stream.Seek(static_cast<int64_t>(step.at), unp::sevenzip::kSeekSet, &position),
                unp::sevenzip::S_OK);
            std::vector<std::byte> got(step.size);
            std::size_t total = 0;
            for (uint32_t n = 1; n > 0 && total < got.size(); total += n)
                ASSERT_EQ(
                    stream.Read(got.data() + total, static_cast<uint32_t>(got.size() - total), &n),
                    unp::sevenzip::S_OK);
            const std::size_t expected =
                step.at < image.size() ? std::min<std::size_t>(step.size, image.size() - step.at)
                                       : 0;
            ASSERT_EQ(total, expected);
            EXPECT_TRUE(std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(total),
                                   image.begin() + static_cast<std::ptrdiff_t>(step.at)));
        }
    }
}

// A stream cut in the middle hands out what decoded before the cut (the peer's output is a
// prefix of it: the library also flushes the last, incomplete block) and then reports the
// item damaged under the same name, from memory and from a file, in buffers and files.
TEST(Zip7KitStreams, CutGzipHandsOutWhatDecodedThenReportsDamage) {
    OXA_REQUIRE(oxa::test::Tool("gzip"));
    ScratchDir dir;
    ASSERT_EQ(Shell("cd " + Quote(dir.path()) +
                    " && seq 1 20000 | gzip -c | head -c 30000 > cut.gz && "
                    "(zcat cut.gz > peer 2>/dev/null; true)")
                  .status,
              0);
    const std::vector<std::byte> archive = ReadAll(dir / "cut.gz");
    const std::vector<std::byte> peer = ReadAll(dir / "peer");
    ASSERT_GT(peer.size(), 60000u);
    for (bool fromFile : {false, true}) {
        for (auto delivery : {unp::kit::Delivery::Buffers, unp::kit::Delivery::Files}) {
            SCOPED_TRACE(std::string(fromFile ? "file" : "memory") +
                         (delivery == unp::kit::Delivery::Files ? ", files" : ", buffers"));
            WalkOptions options;
            options.fromFile = fromFile;
            options.delivery = delivery;
            const WalkOutcome walk = unp::kit::Walk(&unp::OpenSevenZip, archive, options);
            ASSERT_TRUE(walk.opened);
            ASSERT_EQ(walk.items.size(), 2u);
            const auto& bytes = walk.items[0].bytes;
            EXPECT_EQ(walk.items[0].code, OXA_UNP_ITEM);
            ASSERT_GE(bytes.size(), peer.size());
            EXPECT_TRUE(std::equal(peer.begin(), peer.end(), bytes.begin()));
            EXPECT_EQ(walk.items[1].code, OXA_UNP_DATA_ERROR);
            EXPECT_EQ(walk.items[1].name, walk.items[0].name);
            EXPECT_EQ(walk.end, OXA_UNP_END);
            EXPECT_EQ(walk.leftovers, 0u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Zip7Kit, ::testing::ValuesIn(kFixtures),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace oxa::unptest
