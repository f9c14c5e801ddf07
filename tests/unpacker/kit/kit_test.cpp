// The test kit on the worked-example reader: the walk helper in every mode gives the same
// items, the stingy input and the mutation sweep find nothing wrong with a careful reader,
// and hostile fields built with the ByteWriter are refused with a message.
#include "mutation.h"
#include "oxa/test/byte_writer.h"
#include "oxa/test/scratch_folder.h"
#include "toy_reader.h"
#include "walk.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace oxa::unp::kit {
namespace {

using oxa::test::ByteWriter;

std::vector<std::byte>
Toy(std::initializer_list<std::pair<std::string_view, std::string_view>> items) {
    ByteWriter w;
    w.Text("TOY1");                              // magic
    w.Le32(static_cast<uint32_t>(items.size())); // item count
    for (const auto& [name, body] : items) {
        w.Fixed(name, 16);                          // name, zero-padded
        w.Le32(static_cast<uint32_t>(body.size())); // size
        w.Text(body);                               // stored bytes
    }
    return w.Take();
}

std::string Text(const std::vector<std::byte>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

TEST(KitWalk, EveryModeYieldsTheSameItems) {
    const std::string big(200'000, 'b'); // crosses the window and chunk sizes
    const auto image = Toy({{"a.txt", "alpha"}, {"big", big}, {"empty", ""}, {"c", "gamma"}});
    struct Mode {
        const char* what;
        WalkOptions options;
    };
    const Mode modes[] = {
        {"memory", {}},
        {"file", {.fromFile = true}},
        {"stingy memory", {.stingy = true}},
        {"stingy file", {.fromFile = true, .stingy = true}},
        {"files delivered", {.delivery = Delivery::Files}},
    };
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.what);
        const WalkOutcome walk = Walk(&OpenToy, image, mode.options);
        ASSERT_TRUE(walk.opened);
        EXPECT_EQ(walk.end, OXA_UNP_END);
        ASSERT_EQ(walk.items.size(), 4u);
        EXPECT_EQ(Text(walk.items[0].bytes), "alpha");
        EXPECT_EQ(walk.items[0].name, u"a.txt");
        EXPECT_EQ(Text(walk.items[1].bytes), big);
        EXPECT_EQ(walk.items[2].code, OXA_UNP_SKIPPED); // nothing to scan
        EXPECT_EQ(Text(walk.items[3].bytes), "gamma");
        EXPECT_EQ(walk.items[3].fromFile, mode.options.delivery == Delivery::Files);
        EXPECT_EQ(walk.leftovers, 0u);
        EXPECT_EQ(walk.exceptions, 0);
    }
}

// Without the contents kept (the fuzz harnesses' walk) the answers are the same and the
// delivered files are still removed.
TEST(KitWalk, AWalkThatKeepsNoContentsGivesTheSameAnswersAndLeavesNoFiles) {
    const auto image = Toy({{"a.txt", "alpha"}, {"big", std::string(200'000, 'b')}, {"e", ""}});
    for (const Delivery delivery : {Delivery::Buffers, Delivery::Files}) {
        SCOPED_TRACE(delivery == Delivery::Files ? "files" : "buffers");
        const WalkOutcome kept = Walk(&OpenToy, image, {.delivery = delivery});
        const WalkOutcome dropped =
            Walk(&OpenToy, image, {.delivery = delivery, .keepBytes = false});
        ASSERT_EQ(dropped.items.size(), kept.items.size());
        for (std::size_t i = 0; i < kept.items.size(); ++i) {
            EXPECT_EQ(dropped.items[i].code, kept.items[i].code);
            EXPECT_EQ(dropped.items[i].name, kept.items[i].name);
            EXPECT_EQ(dropped.items[i].fromFile, kept.items[i].fromFile);
            EXPECT_TRUE(dropped.items[i].bytes.empty());
        }
        EXPECT_EQ(dropped.end, kept.end);
        EXPECT_EQ(dropped.leftovers, 0u);
    }
}

// Readers that leave a file under a name they asked for: once while handing out items, once
// before refusing to open. The walk counts both; a reader that asked for no name is not
// charged for a file someone else left in the folder.
std::unique_ptr<Container> LeaveAFile(const OpenRequest& request, bool refuse) {
    std::ofstream(request.sink.tempName(0)) << "left";
    if (refuse) return nullptr;
    struct Ends final : Container {
        ItemResult Item(int32_t) override { return ItemResult::Code(OXA_UNP_END); }
    };
    return std::make_unique<Ends>();
}
std::unique_ptr<Container> LeaveAFileAndOpen(const OpenRequest& request) {
    return LeaveAFile(request, false);
}
std::unique_ptr<Container> LeaveAFileAndRefuse(const OpenRequest& request) {
    return LeaveAFile(request, true);
}

TEST(KitWalk, AFileLeftUnderAHandedOutNameIsCounted) {
    const auto image = Toy({{"a", "alpha"}});
    const struct {
        const char* what;
        OpenFunction open;
        bool opened;
        std::size_t leftovers;
    } cases[] = {
        {"left by an open container", &LeaveAFileAndOpen, true, 1},
        {"left before refusing", &LeaveAFileAndRefuse, false, 1},
        {"another reader's walk, no name asked", &OpenToy, true, 0},
    };
    const test::ScratchFolder folder("oxa-kit-left");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const WalkOutcome walk = Walk(c.open, image, {.tempFolder = folder.path()});
        EXPECT_EQ(walk.opened, c.opened);
        EXPECT_EQ(walk.leftovers, c.leftovers);
    }
}

TEST(KitWalk, StartOffsetAndItemCapReachTheReader) {
    ByteWriter w;
    w.Text("MZ stub of a self-extractor.."); // 29 bytes before the archive
    w.Bytes(Toy({{"x", "0123456789"}, {"y", "01234567890"}}));
    for (bool fromFile : {false, true}) {
        const WalkOutcome walk =
            Walk(&OpenToy, w.bytes(), {.fromFile = fromFile, .startOffset = 29, .maxItemSize = 10});
        ASSERT_EQ(walk.items.size(), 2u);
        EXPECT_EQ(walk.items[0].code, OXA_UNP_ITEM);
        EXPECT_EQ(walk.items[1].code, OXA_UNP_TOO_LARGE); // 11 bytes over a cap of 10
        EXPECT_FALSE(Walk(&OpenToy, w.bytes(), {.fromFile = fromFile}).opened);
    }
}

TEST(KitWalk, HostileFieldsShortenTheWalkWithoutReadingPastTheEnd) {
    ByteWriter w;
    w.Text("TOY1");
    w.Le32(0xFFFFFFFF); // item count: far more than the data holds
    w.Fixed("first", 16);
    w.Le32(3); // size
    w.Text("abc");
    w.Fixed("liar", 16);
    w.Le32(0x7FFFFFFF); // size: runs past the end
    w.Text("tail");
    const WalkOutcome walk = Walk(&OpenToy, w.bytes(), {.stingy = true});
    ASSERT_EQ(walk.items.size(), 1u);
    EXPECT_EQ(Text(walk.items[0].bytes), "abc");
}

TEST(KitMutation, SequenceIsDeterministicAndCoversEveryKind) {
    const auto image = Toy({{"a", "alpha"}});
    EXPECT_EQ(Mutate(image, 7).bytes, Mutate(image, 7).bytes);
    EXPECT_NE(Mutate(image, 7, 2).what, "");
    const char* kinds[] = {"cut to", "flipped", "set to", "32-bit", "removed", "repeated"};
    for (std::size_t n = 0; n < 6; ++n) {
        const Mutation m = Mutate(image, n);
        EXPECT_NE(m.what.find(kinds[n]), std::string::npos) << m.what;
        if (n == 1 || n == 2 || n == 3) {
            EXPECT_EQ(m.bytes.size(), image.size());
        }
    }
}

TEST(KitMutation, ACarefulReaderSurvivesAThousandDamages) {
    const auto image = Toy({{"a.txt", "alpha"}, {"b", std::string(3000, 'b')}, {"c", "gamma"}});
    const test::ScratchFolder tmp("oxa-unp-kit-sweep");
    std::size_t opened = 0;
    ForEachMutation(image, 1000, [&](const Mutation& m) {
        SCOPED_TRACE(std::to_string(m.number) + ": " + m.what);
        const WalkOutcome walk =
            Walk(&OpenToy, m.bytes,
                 {.stingy = m.number % 3 == 0, .maxCalls = 64, .tempFolder = tmp.path()});
        opened += walk.opened;
        EXPECT_FALSE(walk.ranOut);
        EXPECT_EQ(walk.exceptions, 0);
        EXPECT_EQ(walk.leftovers, 0u);
    });
    EXPECT_GT(opened, 100u); // the damage must not simply stop every open
}

} // namespace
} // namespace oxa::unp::kit
