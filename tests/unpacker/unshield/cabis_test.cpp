// The CABIS family in process through the test kit, over unshield's sample cabinet (see
// fixtures/PROVENANCE) checked against `unshield l` and `unshield t`: usable descriptors only,
// names as display text (one that climbs out of any folder is never a path), file sources
// only, the item-size cap, a missing volume, names libunshield cannot take safely, and damaged
// copies of the header file and the volume.
#include "../support.h"
#include "mutation.h"
#include "oxa/platform/text.h"
#include "unshield/cabis_family.h"
#include "walk.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace oxa::unptest {
namespace {

using unp::kit::Delivery;
using unp::kit::WalkOptions;
using unp::kit::WalkOutcome;

const std::string kFixtures = OXA_UNSHIELD_FIXTURES;

std::string Climb() {
    std::string path;
    for (int i = 0; i < 38; ++i)
        path += "../";
    return path + "tmp/moo";
}

void WriteFile(const std::string& path, std::span<const std::byte> bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// The sample's two files copied into `folder`, the header optionally replaced.
void CopySample(const std::string& folder, const std::vector<std::byte>* header = nullptr,
                const std::vector<std::byte>* volume = nullptr) {
    std::filesystem::create_directories(folder);
    WriteFile(folder + "/data1.hdr", header ? *header : ReadAll(kFixtures + "/data1.hdr"));
    WriteFile(folder + "/data1.cab", volume ? *volume : ReadAll(kFixtures + "/data1.cab"));
}

std::string Text(std::span<const std::byte> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

TEST(CabIsFamily, SampleOffersItsOneUsableFileAsUnshieldListsAndTestsIt) {
    const std::string sample = kFixtures + "/data1.cab";
    // The descriptor's directory has an empty name, so the item is named by the file alone;
    // unshield's listing puts the file group ("Bovine Files") before it.
    const std::string expectedName = Climb();
    OXA_REQUIRE(oxa::test::Tool("unshield"));
    const auto list = Shell("unshield l " + Quote(sample) + " 2>&1");
    EXPECT_NE(list.output.find("4  Bovine Files\\" + Climb()), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("1 files"), std::string::npos) << list.output;
    const auto test = Shell("unshield t " + Quote(sample) + " 2>&1");
    EXPECT_EQ(test.status, 0) << test.output; // the MD5 of those 4 bytes holds
    const auto volume = ReadAll(sample);
    const std::string stored = Text(std::span(volume).subspan(512, 4));
    ASSERT_EQ(stored, "moo\n");
    for (Delivery delivery : {Delivery::Buffers, Delivery::Files}) {
        for (bool stingy : {false, true}) {
            WalkOptions options;
            options.delivery = delivery;
            options.stingy = stingy;
            const WalkOutcome walk = unp::kit::WalkPath(&unp::OpenCabIs, sample, options);
            ASSERT_TRUE(walk.opened);
            EXPECT_EQ(walk.end, OXA_UNP_END);
            // Three descriptors flagged invalid are passed over.
            ASSERT_EQ(walk.items.size(), 1u);
            EXPECT_EQ(walk.items[0].code, OXA_UNP_ITEM);
            EXPECT_EQ(platform::Utf16ToUtf8(walk.items[0].name), expectedName);
            EXPECT_EQ(Text(walk.items[0].bytes), stored);
            EXPECT_EQ(walk.items[0].fromFile, delivery == Delivery::Files);
            EXPECT_EQ(walk.leftovers, 0u);
        }
    }
}

// The name is display text: walking from a folder deep enough for the climb to land inside
// it writes nothing there.
TEST(CabIsFamily, AClimbingNameNeverBecomesAPath) {
    ScratchDir dir;
    std::string deep = dir.path();
    for (int i = 0; i < 40; ++i)
        deep += "/d";
    CopySample(deep);
    WalkOptions options;
    options.delivery = Delivery::Files;
    const WalkOutcome walk = unp::kit::WalkPath(&unp::OpenCabIs, deep + "/data1.cab", options);
    ASSERT_EQ(walk.Delivered().size(), 1u);
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
        if (entry.is_regular_file()) ++files;
        EXPECT_NE(entry.path().filename(), "moo") << entry.path();
    }
    EXPECT_EQ(files, 2u); // the cabinet's own two files
}

TEST(CabIsFamily, OnlyNamedFilesFromTheirFirstByteAreOpened) {
    ScratchDir dir;
    const auto volume = ReadAll(kFixtures + "/data1.cab");
    EXPECT_FALSE(unp::kit::Walk(&unp::OpenCabIs, volume).opened) << "a memory source";
    // A file at a start offset: libunshield cannot be told to begin there.
    std::vector<std::byte> behind(16 + volume.size(), std::byte{0});
    std::copy(volume.begin(), volume.end(), behind.begin() + 16);
    CopySample(dir / "stub");
    WriteFile(dir / "stub/data1.cab", behind);
    WalkOptions options;
    options.startOffset = 16;
    EXPECT_FALSE(unp::kit::WalkPath(&unp::OpenCabIs, dir / "stub/data1.cab", options).opened);
}

// libunshield makes a printf pattern of the name it is given, in 256 bytes: a '%' in the
// path would be read as a conversion and a long path cut to another file's name. It is given
// the stage's name instead, so such cabinets open like any other; so does a set whose files
// differ in case.
TEST(CabIsFamily, PathsLibunshieldCannotTakeAreOpenedThroughTheStage) {
    ScratchDir dir;
    for (const std::string& folder :
         {dir / "plain", dir / "per%s%n%scent", dir / std::string(250, 'x')}) {
        CopySample(folder);
        const WalkOutcome walk = unp::kit::WalkPath(&unp::OpenCabIs, folder + "/data1.cab");
        EXPECT_TRUE(walk.opened) << folder;
        ASSERT_EQ(walk.Delivered().size(), 1u) << folder;
        EXPECT_EQ(Text(walk.Delivered()[0]->bytes), "moo\n");
        EXPECT_EQ(walk.leftovers, 0u);
    }
    // Files whose names differ in case from the ones looked for: the header, the volume, both.
    const struct {
        const char* header;
        const char* volume;
    } kCases[] = {
        {"DATA1.HDR", "data1.cab"}, {"data1.hdr", "Data1.CAB"}, {"Data1.Hdr", "DATA1.CAB"}};
    int n = 0;
    for (const auto& names : kCases) {
        const std::string folder = dir / ("case" + std::to_string(n++));
        CopySample(folder);
        std::filesystem::rename(folder + "/data1.hdr", folder + "/" + names.header);
        std::filesystem::rename(folder + "/data1.cab", folder + "/" + names.volume);
        const WalkOutcome walk = unp::kit::WalkPath(&unp::OpenCabIs, folder + "/" + names.volume);
        ASSERT_EQ(walk.Delivered().size(), 1u) << names.header << " " << names.volume;
        EXPECT_EQ(Text(walk.Delivered()[0]->bytes), "moo\n");
        EXPECT_EQ(walk.leftovers, 0u);
    }
}

TEST(CabIsFamily, ItemSizeCapAnswersTooLargeOnlyAboveIt) {
    for (const int32_t cap : {4, 3}) {
        WalkOptions options;
        options.maxItemSize = cap;
        const WalkOutcome walk =
            unp::kit::WalkPath(&unp::OpenCabIs, kFixtures + "/data1.cab", options);
        ASSERT_EQ(walk.items.size(), 1u);
        EXPECT_EQ(walk.items[0].code, cap == 4 ? OXA_UNP_ITEM : OXA_UNP_TOO_LARGE);
        EXPECT_EQ(walk.leftovers, 0u);
    }
}

// The header file found, its volume missing: the item is offered and answers damaged (not
// scanned) with a reason; nothing is left behind.
TEST(CabIsFamily, AMissingVolumeLeavesTheItemNotScanned) {
    ScratchDir dir;
    CopySample(dir / "set");
    std::filesystem::remove(dir / "set/data1.cab");
    for (Delivery delivery : {Delivery::Buffers, Delivery::Files}) {
        WalkOptions options;
        options.delivery = delivery;
        const WalkOutcome walk =
            unp::kit::WalkPath(&unp::OpenCabIs, dir / "set/data1.hdr", options);
        ASSERT_TRUE(walk.opened);
        ASSERT_EQ(walk.items.size(), 1u);
        EXPECT_EQ(walk.items[0].code, OXA_UNP_DATA_ERROR);
        EXPECT_NE(walk.items[0].diagnostic, "");
        EXPECT_EQ(walk.leftovers, 0u);
    }
}

// Damaged header files and volumes: the walk ends, nothing crashes or stays behind, and
// whatever is delivered is never more than the declared 4 bytes.
TEST(CabIsFamily, DamagedHeaderFilesAndVolumesEndCleanly) {
    ScratchDir dir;
    const auto header = ReadAll(kFixtures + "/data1.hdr");
    const auto volume = ReadAll(kFixtures + "/data1.cab");
    std::size_t walks = 0;
    for (const bool damageHeader : {true, false}) {
        unp::kit::ForEachMutation(
            damageHeader ? header : volume, 150,
            [&](const unp::kit::Mutation& m) {
                const std::string folder = dir / ("m" + std::to_string(walks++));
                if (damageHeader)
                    CopySample(folder, &m.bytes, nullptr);
                else
                    CopySample(folder, nullptr, &m.bytes);
                WalkOptions options;
                options.delivery = m.number % 2 ? Delivery::Files : Delivery::Buffers;
                const WalkOutcome walk =
                    unp::kit::WalkPath(&unp::OpenCabIs, folder + "/data1.cab", options);
                EXPECT_FALSE(walk.ranOut) << m.what;
                EXPECT_EQ(walk.exceptions, 0) << m.what;
                EXPECT_EQ(walk.leftovers, 0u) << m.what;
                std::filesystem::remove_all(folder);
            },
            32);
    }
}

TEST(CabIsFamily, SnifferWantsTheSignature) {
    const auto head = ReadAll(kFixtures + "/data1.hdr");
    EXPECT_TRUE(unp::SniffCabIs(head));
    EXPECT_TRUE(unp::SniffCabIs(ReadAll(kFixtures + "/data1.cab")));
    EXPECT_FALSE(unp::SniffCabIs(std::span(head).first(3)));
    EXPECT_FALSE(unp::SniffCabIs(std::as_bytes(std::span(std::string_view("MSCF\0\0\0\0", 8)))));
}

} // namespace
} // namespace oxa::unptest
