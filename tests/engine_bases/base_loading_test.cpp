#include "base_fixture.h"
#include "detection_names.h"
#include "oxa/test/scoped_environment.h"
#include "oxa/test/scratch_folder.h"
#include "payload_builder.h"
#include "payload_parsers.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace oxa::engine::bases {
namespace {

using testing::PayloadBuilder;

std::vector<std::uint8_t> OneDosRecord(std::string_view name) {
    PayloadBuilder b("BIN1");
    b.U32(1).Short(name).U8(0).U8(1).U8(0).U32(0).Segment(1, 1, 1, 0, 0, {'X', 'Y'});
    return b.bytes();
}

std::vector<std::string> Names(const BaseTables& t) {
    std::vector<std::string> names;
    ForEachName(t, [&](std::string_view name) {
        names.emplace_back(name);
        return true;
    });
    return names;
}

// `count` records of 40-byte patterns, each told apart by its first two bytes.
std::vector<std::uint8_t> ManyRecords(std::string_view prefix, std::uint8_t fill, int count) {
    PayloadBuilder b("BIN1");
    b.U32(static_cast<std::uint32_t>(count));
    for (int r = 0; r < count; ++r) {
        std::vector<std::uint8_t> pattern(40, fill);
        pattern[0] = static_cast<std::uint8_t>(r);
        pattern[1] = static_cast<std::uint8_t>(r >> 8);
        b.Short(std::string(prefix) + std::to_string(r)).U8(2).U8(1).U8(0).U32(0);
        b.Segment(1, 1, 1, 0, 0, pattern);
    }
    return b.bytes();
}

TEST(LoadBaseFiles, LoadsInByteWiseNameOrder) {
    testing::TempFolder folder;
    // Created in another order than their names sort; upper case sorts before lower case.
    for (const char* name : {"b.avb", "a.avb", "B.avb", "a0.avb", "_.avb"})
        folder.File(name, testing::Pack(OneDosRecord(name)));
    BaseTables t;
    EXPECT_EQ(LoadAll(t, folder.path(), testing::TestEnvironment()), 5);
    EXPECT_EQ(Names(t), (std::vector<std::string>{"B.avb", "_.avb", "a.avb", "a0.avb", "b.avb"}));
}

TEST(LoadBaseFiles, SkipsWhatDoesNotLoadOrParse) {
    testing::TempFolder folder;
    folder.File("1-good.avb", testing::Pack(OneDosRecord("Good")));
    auto damaged = testing::Pack(OneDosRecord("Damaged"));
    damaged.back() ^= 1; // body check fails
    folder.File("2-damaged.avb", damaged);
    folder.File("3-unknown-tag.avb", testing::Pack(PayloadBuilder("XYZ1").U32(1).bytes()));
    folder.File("4-short.avb", testing::Pack(PayloadBuilder("BIN1").U8(1).U8(0).bytes()));
    auto bad = OneDosRecord("Bad");
    bad.pop_back(); // the record runs past the end: the whole payload is refused
    folder.File("5-truncated.avb", testing::Pack(bad));
    folder.File("6-not-a-base.txt", testing::Pack(OneDosRecord("Ignored")));
    std::filesystem::create_directory(folder.path() + "/7-folder.avb");
    folder.File("8-scripts.avb", testing::Pack(PayloadBuilder("SCR1")
                                                   .U32(2)
                                                   .Short("S2")
                                                   .U8(1)
                                                   .U8(1)
                                                   .U8(0)
                                                   .Short("BB")
                                                   .Short("S1")
                                                   .U8(1)
                                                   .U8(1)
                                                   .U8(0)
                                                   .Short("AA")
                                                   .bytes()));
    folder.File(
        "9-registry.avb",
        testing::Pack(PayloadBuilder("REG1").U32(1).Short("R").U8(0).U8(1).Short("k").bytes()));
    BaseTables t;
    EXPECT_EQ(LoadAll(t, folder.path(), testing::TestEnvironment()), 3); // REG1 not counted
    EXPECT_EQ(Names(t), (std::vector<std::string>{"Good", "S2", "S1", "R"}));
    // Loading ends with the sort: "AA" now comes first.
    ASSERT_EQ(t.Scripts().records.size(), 2u);
    EXPECT_EQ(t.NameAt(t.Scripts().records[0].nameIndex), "S1");
    EXPECT_EQ(t.Scripts().index.size(), 3u);
}

// A large BIN1 base refused by its payload check leaves nothing behind, long patterns'
// sharing included: the bases around it load as if it were not there.
TEST(LoadBaseFiles, BaseRefusedAfterItsRecordsWentInLeavesNothing) {
    testing::TempFolder folder;
    const auto many = [](std::string_view prefix, std::uint8_t fill) {
        return ManyRecords(prefix, fill, 2000);
    };
    folder.File("1-good.avb", testing::Pack(OneDosRecord("Good")));
    oxabase::PackOptions badCheck;
    badCheck.kindWord = oxabase::KindWord(oxabase::Kind::Base);
    badCheck.badPayloadCheck = true;
    auto refused = oxabase::BuildContainer(many("Refused", 0x11), testing::TestKey(), badCheck,
                                           oxabase::HalPrimitives().crc32Update);
    ASSERT_TRUE(refused.has_value());
    folder.File("2-refused.avb", *refused);
    folder.File("3-later.avb", testing::Pack(many("Later", 0x11)));
    BaseTables t;
    EXPECT_EQ(LoadAll(t, folder.path(), testing::TestEnvironment()), 2001);

    BaseTables expected;
    ASSERT_TRUE(ParsePayload(OneDosRecord("Good"), expected));
    ASSERT_TRUE(ParsePayload(many("Later", 0x11), expected));
    EXPECT_EQ(testing::TableSizes(t), testing::TableSizes(expected));
    EXPECT_EQ(Names(t), Names(expected));
    ASSERT_EQ(t.Segments().size(), expected.Segments().size());
    for (std::size_t i = 0; i < t.Segments().size(); ++i)
        ASSERT_EQ(t.Segments()[i].patternIndex, expected.Segments()[i].patternIndex) << i;
}

// A large base is decoded once and kept decoded in the user's cache folder; the next load
// takes it from there and yields the same tables.
TEST(LoadBaseFiles, ALargeBaseLoadsTheSameFromTheUserCache) {
    testing::TempFolder folder, temp;
    const test::ScopedEnvironment environment({{"OXA_TMP", temp.path()}});
    constexpr int kRecords = 24000; // a payload over the 1 MiB worth keeping
    folder.File("big.avb", testing::Pack(ManyRecords("Kept", 0x22, kRecords)));
    BaseTables first, second;
    EXPECT_EQ(LoadAll(first, folder.path(), testing::TestEnvironment()), kRecords);
    const std::string cache = temp.path() + "/OxaMotor-" + std::to_string(::geteuid()) + "/cache";
    EXPECT_EQ(test::NamesIn(cache).size(), 1u);
    EXPECT_EQ(LoadAll(second, folder.path(), testing::TestEnvironment()), kRecords);
    EXPECT_EQ(testing::TableSizes(first), testing::TableSizes(second));
    EXPECT_EQ(Names(first), Names(second));
}

TEST(LoadBaseFiles, EmptyOrMissingFolder) {
    testing::TempFolder folder;
    BaseTables t;
    EXPECT_EQ(LoadAll(t, folder.path(), testing::TestEnvironment()), 0);
    EXPECT_EQ(LoadAll(t, folder.path() + "/missing", testing::TestEnvironment()), 0);
    EXPECT_TRUE(t.DetectionNames().empty());
}

TEST(LoadBaseFiles, UpdateArchivesNeedTheWholeFamily) {
    testing::TempFolder folder;
    std::vector<std::uint8_t> tar(1024, 0);
    std::memcpy(tar.data() + 257, "ustar", 5);
    folder.File("up1.avu", testing::Pack(tar, oxabase::Kind::Upd));
    BaseTables t;
    Zip7Family partial{};
    partial.open = reinterpret_cast<void*>(+[](std::uintptr_t) { return 0; });
    EXPECT_EQ(LoadAll(t, folder.path(), testing::TestEnvironment(partial)), 0);
}

} // namespace
} // namespace oxa::engine::bases
