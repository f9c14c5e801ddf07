// The WISE family's reader over installers from the test writer: names and contents in both
// modes and every input and delivery form, the search for the first packed file, the CRC
// window, the script and its names, the first-item restart, the item-size cap, and inputs
// damaged a few hundred ways.
#include "installer_writer.h"
#include "mutation.h"
#include "oxa/bytes/byte_view.h"
#include "oxa/test/scratch_folder.h"
#include "walk.h"
#include "wise/wise_probe.h"
#include "wise/wise_reader.h"

#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>

namespace oxa::wisetest {
namespace {

namespace unp = oxa::unp;
namespace kit = oxa::unp::kit;

// One item a walk should deliver, in walk order. Empty data means that the contents are not
// compared, not that the item must be empty.
struct Expected {
    std::u16string name;
    Bytes data;
};

// Names here go by position, so the list is tied to the order of TypicalFiles: data, script, DLL,
// then the three files that the script names. A change of that order or of a destination has to be
// made here as well.
std::vector<Expected> TypicalExpected(const std::vector<PackedFile>& files, const Installer& inst) {
    std::vector<Expected> out = {
        {u"WhatIs.bin", files[0].data},
        {u"script.bin", {}}, // the script's bytes are the writer's, with offsets filled in
        {u"wise0132.dll", files[2].data},
        {u"%MAINDIR%\\readme.txt", files[3].data},
        {u"%MAINDIR%\\setup.exe", files[4].data},
        {u"%SYS32%\\helper.dll", files[5].data},
    };
    (void)inst;
    return out;
}

// Takes the options by value and overwrites their start offset with the header's, so a caller
// can't set its own. A test of another start offset has to call kit::Walk directly.
kit::WalkOutcome WalkInstaller(const Installer& inst, kit::WalkOptions options = {}) {
    options.startOffset = static_cast<std::int32_t>(inst.headerOffset);
    return kit::Walk(&unp::OpenWise, inst.image, options);
}

// A failed ASSERT in this helper returns from the helper alone, and the calling test goes on. The
// size check must stay an ASSERT, because the loop indexes both lists with one counter.
void ExpectItems(const kit::WalkOutcome& walk, const std::vector<Expected>& expected) {
    ASSERT_TRUE(walk.opened);
    EXPECT_EQ(walk.end, OXA_UNP_END);
    EXPECT_EQ(walk.leftovers, 0u);
    EXPECT_EQ(walk.exceptions, 0);
    ASSERT_EQ(walk.items.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const kit::WalkedItem& item = walk.items[i];
        EXPECT_EQ(item.code, OXA_UNP_ITEM) << item.diagnostic;
        // Names are compared as UTF-16. The narrowing to a byte string serves the failure message
        // and suits the ASCII names used here.
        EXPECT_TRUE(item.name == expected[i].name)
            << std::string(item.name.begin(), item.name.end());
        EXPECT_TRUE(item.fromFile); // always a temporary file
        if (!expected[i].data.empty()) {
            EXPECT_TRUE(item.bytes == expected[i].data);
        }
    }
}

struct ModeCase {
    const char* what;
    InstallerSpec spec;
};

// The installer shapes shared by the delivery test and the damage test, so a case added here runs
// in both. The text in each appears in failure messages.
std::vector<ModeCase> ModeCases() {
    std::vector<ModeCase> cases;
    cases.push_back({"normal mode", {}});
    InstallerSpec local;
    local.localHeaders = true;
    cases.push_back({"local-header mode", local});
    InstallerSpec record;
    // A record of 9 puts 9 + 4 = 13 bytes between the stub and the header, so the start offset
    // becomes 0x4A60 + 13 = 0x4A6D instead of the stub length itself.
    record.headerRecord = 9;
    record.stubLength = 0x4A60;
    record.padding = 60;
    cases.push_back({"a record before the header, short padding", record});
    InstallerSpec stored;
    // Level 0 makes zlib emit stored blocks, so the packed files are not compressed at all. The
    // trailer must not turn into a seventh item or an error: ExpectItems wants the exact count and
    // a normal end.
    stored.level = 0;
    stored.trailer = ToBytes("certificate bytes after the last file");
    cases.push_back({"stored streams and a trailer", stored});
    return cases;
}

TEST(WiseReader, DeliversEveryFileWithItsNameInBothModesFromEveryInput) {
    const auto files = TypicalFiles();
    for (const ModeCase& c : ModeCases()) {
        const Installer inst = BuildInstaller(files, c.spec);
        const auto expected = TypicalExpected(files, inst);
        EXPECT_EQ(unp::FindWiseHeader(inst.image), inst.headerOffset) << c.what;
        // The four forms are 0: memory and buffers, 1: file and files, 2 and 3: the same pairs
        // with stingy set. Input and delivery change together, so memory input with file delivery
        // is not among them.
        for (int form = 0; form < 4; ++form) {
            SCOPED_TRACE(testing::Message() << c.what << ", form " << form);
            kit::WalkOptions o;
            o.fromFile = form == 1 || form == 3;
            o.stingy = form >= 2;
            o.delivery = form % 2 == 0 ? kit::Delivery::Buffers : kit::Delivery::Files;
            ExpectItems(WalkInstaller(inst, o), expected);
        }
    }
}

TEST(WiseReader, TheScriptIsDeliveredWithTheOffsetsOfTheFilesItNames) {
    const auto files = TypicalFiles();
    const Installer inst = BuildInstaller(files);
    const auto walk = WalkInstaller(inst);
    ASSERT_GE(walk.items.size(), 2u);
    // The script is the second of the typical files, hence item 1. Its bytes can't be compared
    // with files[1].data, since the writer fills in the offsets while building.
    const Bytes& script = walk.items[1].bytes;
    const bytes::ByteView view(script);
    // The record of readme.txt holds its start and end less the data start.
    const std::uint32_t base = static_cast<std::uint32_t>(inst.starts[0]);
    bool found = false;
    // The scan tries each byte position because records follow names of varying length and so have
    // no alignment. Writing the bound as j + 8 <= size keeps both 4-byte reads inside the script
    // and avoids an unsigned underflow for a short one.
    for (std::size_t j = 0; j + 8 <= script.size(); ++j) {
        // The end in a record is where the next file starts, starts[4], and not where the stream
        // ends, ends[3]. The range therefore takes in the CRC-32 that follows the stream.
        if (view.U32le(j) == inst.starts[3] - base && view.U32le(j + 4) == inst.starts[4] - base)
            found = true;
    }
    EXPECT_TRUE(found);
}

// Sources shorter than 48 KiB used to be refused outright; small installers are common.
TEST(WiseReader, AnInstallerSmallerThanTheSearchWindowOpens) {
    std::vector<PackedFile> files = {{ToBytes("tiny"), ""}, {ToBytes("second"), ""}};
    const Installer inst = BuildInstaller(files);
    // Guards the premise: 49152 is 48 KiB, and a longer stub or padding in the writer could push
    // the image past it without any other sign.
    ASSERT_LT(inst.image.size(), 49152u);
    const auto walk = WalkInstaller(inst);
    ASSERT_TRUE(walk.opened);
    ASSERT_EQ(walk.items.size(), 2u);
    EXPECT_TRUE(walk.items[1].bytes == ToBytes("second"));
}

TEST(WiseReader, WithoutAStartOffsetNothingOpens) {
    const Installer inst = BuildInstaller(TypicalFiles());
    // Leaves the start offset at its default and bypasses WalkInstaller, which would fill it in.
    kit::WalkOptions o;
    EXPECT_FALSE(kit::Walk(&unp::OpenWise, inst.image, o).opened);
}

// Checks the reach through a whole open: 200 bytes of junk are bridged and 300 are not. The next
// test calls the search itself and narrows the limit to at least 255 and under 300 bytes in both
// directions.
TEST(WiseReader, TheFirstFileIsFoundWithinTheTrialReachOfTheEstimate) {
    const struct {
        std::uint32_t junk;
        bool opens;
    } cases[] = {{0, true}, {3, true}, {200, true}, {300, false}};
    for (const auto& c : cases) {
        InstallerSpec spec;
        spec.junkBeforeFirst = c.junk;
        const Installer inst = BuildInstaller(TypicalFiles(), spec);
        const auto walk = WalkInstaller(inst);
        EXPECT_EQ(walk.opened, c.opens) << c.junk;
        if (c.opens) {
            ASSERT_FALSE(walk.items.empty());
            EXPECT_TRUE(walk.items[0].name == u"WhatIs.bin") << c.junk;
        }
    }
}

TEST(WiseReader, TrialsGoForwardFromTheEstimateThenBackward) {
    // A first file long enough that no other file starts within reach of the trials.
    auto files = TypicalFiles();
    files[0].data = SampleData(20000, 5);
    const Installer inst = BuildInstaller(files);
    // The furthest estimate is 300 past the first file, and trials that reach under 300 bytes
    // further stay below 600. With the second file more than 1000 bytes away, a hit there can't be
    // mistaken for a correct answer.
    ASSERT_GT(inst.starts[1] - inst.starts[0], 1000u);
    const auto input = unp::Input::FromMemory(inst.image, 0);
    ASSERT_TRUE(input);
    const std::uint64_t first = inst.starts[0];
    // The offset is that of the estimate, so a negative one needs forward trials: at -255 the file
    // lies 255 bytes ahead. A positive one is met by the backward trials.
    const struct {
        std::int64_t estimateFromFirst;
        std::optional<std::uint64_t> found;
    } cases[] = {
        {0, first},   {-3, first},          {-255, first},       {200, first},
        {255, first}, {-300, std::nullopt}, {300, std::nullopt},
    };
    for (const auto& c : cases) {
        // A fresh budget for each case keeps the bytes decoded by one search from counting against
        // the next.
        unp::Budget budget;
        const auto estimate =
            static_cast<std::uint64_t>(static_cast<std::int64_t>(first) + c.estimateFromFirst);
        EXPECT_EQ(unp::wise::FindFirstFile(*input, estimate, budget), c.found)
            << c.estimateFromFirst;
    }
}

TEST(WiseReader, AStoredCrcOfZeroNeverConfirmsTheFirstFile) {
    // An empty first file has CRC 0: the trials pass over it to the second file.
    std::vector<PackedFile> files = {{{}, ""}, {ToBytes("second"), ""}, {ToBytes("third"), ""}};
    const Installer inst = BuildInstaller(files);
    const auto walk = WalkInstaller(inst);
    ASSERT_TRUE(walk.opened);
    // Two items, not three: the walk begins at the file that the trials confirmed, and nothing
    // before it is delivered. Default names count from there, which is why the second file takes
    // the name of item 0.
    ASSERT_EQ(walk.items.size(), 2u);
    EXPECT_TRUE(walk.items[0].bytes == ToBytes("second"));
    EXPECT_TRUE(walk.items[0].name == u"WhatIs.bin");
}

TEST(WiseReader, TheCrcIsLookedForUpToEightBytesAfterTheStream) {
    // 8 and 9 pin the edge of the window: at 8 the CRC is still found, at 9 it is not.
    for (std::uint32_t late : {0u, 1u, 5u, 8u, 9u}) {
        InstallerSpec spec;
        spec.lateCrcFile = 3;
        spec.lateCrcBy = late;
        const auto files = TypicalFiles();
        const Installer inst = BuildInstaller(files, spec);
        const auto walk = WalkInstaller(inst);
        ASSERT_TRUE(walk.opened) << late;
        // Too late: the walk ends at that file, which is not delivered.
        EXPECT_EQ(walk.items.size(), late <= 8 ? files.size() : 3u) << late;
        EXPECT_EQ(walk.end, OXA_UNP_END);
        EXPECT_EQ(walk.leftovers, 0u);
        if (late <= 8) {
            // The file after the late CRC shows that the walk resumes behind the CRC it found.
            // Resuming 4 bytes after the stream would land inside the junk or the CRC itself.
            EXPECT_TRUE(walk.items[4].bytes == files[4].data) << late;
        }
    }
}

TEST(WiseReader, FilesWithoutARecordOrBeforeTheScriptGetDefaultNames) {
    std::vector<PackedFile> files;
    for (int i = 0; i < 6; ++i)
        files.push_back({ToBytes("file number " + std::to_string(i)), ""});
    // This text counts as a script: the backslash follows a '%', and the '%' at the start is
    // followed by 'T'. Being last, it can't name the six files already delivered, and it holds no
    // record.
    files.push_back({ToBytes("%TEMP%\\x: 64 bytes on, no variable: %\\"), ""});
    const Installer inst = BuildInstaller(files);
    const auto walk = WalkInstaller(inst);
    ASSERT_EQ(walk.items.size(), files.size());
    const std::u16string names[] = {u"WhatIs.bin",   u"file0001.bin", u"wise0132.dll",
                                    u"file0003.bin", u"file0004.bin", u"file0005.bin",
                                    u"script.bin"};
    for (std::size_t i = 0; i < files.size(); ++i)
        EXPECT_TRUE(walk.items[i].name == names[i]) << i;
}

TEST(WiseReader, ARecordWhoseNameHasNoVariableLeavesTheDefaultName) {
    auto files = TypicalFiles();
    // The script below must carry the same name. Its zero offsets are placeholders that
    // BuildInstaller fills in.
    files[4].destination = "C:\\setup.exe";
    // The script keeps its size: the names are the same length.
    files[1].data = MakeScript(
        {{0, 0, "%MAINDIR%\\readme.txt"}, {0, 0, "C:\\setup.exe"}, {0, 0, "%SYS32%\\helper.dll"}});
    const Installer inst = BuildInstaller(files);
    const auto walk = WalkInstaller(inst);
    ASSERT_EQ(walk.items.size(), files.size());
    EXPECT_TRUE(walk.items[3].name == u"%MAINDIR%\\readme.txt");
    // The missing variable affects this file alone: the default name comes from its index, 4,
    // while the record before it still gives readme.txt its name.
    EXPECT_TRUE(walk.items[4].name == u"file0004.bin");
}

// The container's own calls: a first-item call after several next-item calls starts again.
TEST(WiseReader, AFirstItemCallStartsTheWalkAgainAndKeepsTheScript) {
    const auto files = TypicalFiles();
    const Installer inst = BuildInstaller(files);
    test::ScratchFolder tmp("wise-restart");
    unp::OpenRequest request;
    auto input = unp::Input::FromMemory(inst.image, inst.headerOffset);
    ASSERT_TRUE(input);
    request.input = *input;
    request.sink.maxItemSize = 1u << 30;
    // The restart asks for the same indexes a second time, so a running count keeps the temporary
    // names distinct. The callback holds references to it and to the folder, and both are declared
    // before the container so that they outlive it.
    int made = 0;
    request.sink.tempName = [&](std::int32_t i) {
        return tmp / ("item" + std::to_string(i) + "_" + std::to_string(made++));
    };
    auto container = unp::OpenWise(request);
    ASSERT_TRUE(container);
    // Deletes the delivered file at once and keeps the code and name, which are all that this test
    // compares.
    auto take = [](unp::ItemResult r) {
        std::u16string name = r.name;
        if (!r.filePath.empty()) std::remove(r.filePath.c_str());
        return std::pair(r.code, name);
    };
    // Five items take the walk past the script and two of the files it names, so the script is
    // already held when the walk starts again.
    for (std::int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(take(container->Item(i)).first, OXA_UNP_ITEM);
    const auto again = take(container->Item(0));
    EXPECT_EQ(again.first, OXA_UNP_ITEM);
    EXPECT_TRUE(again.second == u"WhatIs.bin");
    const auto script = take(container->Item(1));
    EXPECT_TRUE(script.second == u"file0001.bin"); // the script is not looked for again
    EXPECT_TRUE(take(container->Item(2)).second == u"wise0132.dll");
    // The kept script still supplies names in the second pass, although its own item now has a
    // default name.
    EXPECT_TRUE(take(container->Item(3)).second == u"%MAINDIR%\\readme.txt");
}

TEST(WiseReader, AFileOverTheItemCapAnswersTooLargeAndTheWalkGoesOn) {
    std::vector<PackedFile> files = {{ToBytes("first"), ""},
                                     {Bytes(48u << 20, std::byte{0}), ""}, // a bomb
                                     {ToBytes("after the bomb"), ""}};
    const Installer inst = BuildInstaller(files);
    // Shows that the input really is a bomb: 48 MiB of zeros packed into an image of less than 200
    // KiB.
    ASSERT_LT(inst.image.size(), 200u << 10);
    kit::WalkOptions o;
    o.maxItemSize = 1 << 20;
    const auto walk = WalkInstaller(inst, o);
    ASSERT_EQ(walk.items.size(), 3u);
    EXPECT_EQ(walk.items[1].code, OXA_UNP_TOO_LARGE);
    // In normal mode no length is stored with a file, so the next one is found by decoding to the
    // end of the stream. Correct bytes here mean that decoding went on past the cap with the
    // output dropped.
    EXPECT_TRUE(walk.items[2].bytes == ToBytes("after the bomb"));
    EXPECT_EQ(walk.leftovers, 0u);
}

// The budget sees every decoded byte, the unwritten ones past the item cap too: a bomb ends
// at the container's byte limit, answered once with the reason, and the walk ends.
TEST(WiseReader, TheBudgetStopsABombMidStream) {
    const std::vector<PackedFile> files = {{ToBytes("first"), ""},
                                           {Bytes(16u << 20, std::byte{0}), ""},
                                           {ToBytes("after the bomb"), ""}};
    const Installer inst = BuildInstaller(files);
    test::ScratchFolder tmp("wise-budget");
    unp::OpenRequest request;
    auto input = unp::Input::FromMemory(inst.image, inst.headerOffset);
    ASSERT_TRUE(input);
    request.input = *input;
    request.sink.maxItemSize = 1u << 20;
    request.sink.tempName = [&](std::int32_t i) { return tmp / ("item" + std::to_string(i)); };
    // The 16 MiB file exceeds both limits, the 1 MiB item cap and this 4 MiB total. The total
    // decides the answer: NOT_DELIVERED, where the cap alone would give TOO_LARGE and let the walk
    // go on.
    request.limits.maxBytes = 4u << 20;
    auto container = unp::OpenWise(request);
    ASSERT_TRUE(container);
    const unp::ItemResult first = container->Item(0);
    EXPECT_EQ(first.code, OXA_UNP_ITEM);
    // The first item's file belongs to the test once delivered. It has to go now, or the folder
    // would not be empty at the end.
    std::remove(first.filePath.c_str());
    const unp::ItemResult bomb = container->Item(1);
    EXPECT_EQ(bomb.code, OXA_UNP_NOT_DELIVERED);
    EXPECT_NE(bomb.diagnostic.find("decoded bytes"), std::string::npos) << bomb.diagnostic;
    EXPECT_EQ(container->Item(2).code, OXA_UNP_END);
    // Destroys the container before the folder is examined, so that whatever it still holds has
    // been released.
    container.reset();
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path())); // the partial file was removed
}

TEST(WiseReader, AStopRequestEndsTheWalk) {
    const Installer inst = BuildInstaller(TypicalFiles());
    test::ScratchFolder tmp("wise-stop");
    std::atomic<bool> stop{false};
    unp::OpenRequest request;
    auto input = unp::Input::FromMemory(inst.image, inst.headerOffset);
    ASSERT_TRUE(input);
    request.input = *input;
    request.sink.maxItemSize = 1u << 30;
    request.sink.tempName = [&](std::int32_t i) { return tmp / ("item" + std::to_string(i)); };
    // The limits keep the address of the flag, so setting it later reaches the open container. The
    // flag must outlive the container.
    request.limits.stop = &stop;
    auto container = unp::OpenWise(request);
    ASSERT_TRUE(container);
    const unp::ItemResult first = container->Item(0);
    EXPECT_EQ(first.code, OXA_UNP_ITEM);
    std::remove(first.filePath.c_str());
    stop = true;
    EXPECT_EQ(container->Item(1).code, OXA_UNP_NOT_DELIVERED); // says why once
    EXPECT_EQ(container->Item(2).code, OXA_UNP_END);
    // A stop already set refuses the open: the trials are decoding too.
    EXPECT_EQ(unp::OpenWise(request), nullptr);
}

TEST(WiseReader, ALocalHeaderWhoseCrcDisagreesAnswersCrcErrorAndTheWalkGoesOn) {
    InstallerSpec spec;
    spec.localHeaders = true;
    const auto files = TypicalFiles();
    Installer inst = BuildInstaller(files, spec);
    // In a ZIP local header the CRC-32 follows the signature (4 bytes) and five 2-byte fields,
    // hence offset 14. Flipping one bit is sure to change the value, whatever it was.
    inst.image[inst.starts[3] + 14] ^= std::byte{1}; // the header's CRC-32
    const auto walk = WalkInstaller(inst);
    ASSERT_EQ(walk.items.size(), files.size());
    // Unlike normal mode, where a CRC that isn't found ends the walk, a mismatch here costs one
    // item: the stream's end is known and the next header follows.
    EXPECT_EQ(walk.items[3].code, OXA_UNP_CRC_ERROR);
    EXPECT_EQ(walk.items[4].code, OXA_UNP_ITEM);
    EXPECT_EQ(walk.leftovers, 0u);
}

TEST(WiseReader, DamagedInstallersNeverCrashHangOrLeaveFiles) {
    test::ScratchFolder tmp("wise-damaged");
    for (const ModeCase& c : ModeCases()) {
        const Installer inst = BuildInstaller(TypicalFiles(), c.spec);
        // The damage goes where the reader looks: the header, padding and packed files.
        const std::span<const std::byte> image(inst.image);
        kit::ForEachMutation(
            image.subspan(inst.headerOffset), 150,
            [&](const kit::Mutation& m) {
                // The stub is copied unchanged and the damaged part appended, so the header offset
                // stays valid for each mutation.
                Bytes damaged(image.begin(), image.begin() + inst.headerOffset);
                damaged.insert(damaged.end(), m.bytes.begin(), m.bytes.end());
                kit::WalkOptions o;
                o.stingy = m.number % 7 == 0;
                o.maxItemSize = 1 << 20;
                o.tempFolder = tmp.path();
                // WalkInstaller reads just the image and the header offset, so the lists of starts
                // and ends can stay empty.
                const auto walk = WalkInstaller({damaged, inst.headerOffset, {}, {}}, o);
                // Nothing is asserted about opening or about the items, since a damaged installer
                // may be refused, cut short or still readable. What must hold in each case is no
                // file left, no exception and an end to the walk.
                EXPECT_EQ(walk.leftovers, 0u) << c.what << ": " << m.what;
                EXPECT_EQ(walk.exceptions, 0) << c.what << ": " << m.what;
                EXPECT_FALSE(walk.ranOut) << c.what << ": " << m.what;
            },
            32);
    }
}

} // namespace
} // namespace oxa::wisetest
