// The reader kit in core/: the input (start offset applied once, memory and file alike),
// its window, the item sink's delivery decisions and the budget's refusals.
#include "core/break_flags.h"
#include "core/budget.h"
#include "core/container.h"
#include "core/family_frame.h"
#include "core/input.h"
#include "core/item_sink.h"
#include "core/memory_hooks.h"
#include "oxa/platform/file.h"
#include "oxa/test/scratch_folder.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace oxa::unp {
namespace {

std::span<const std::byte> AsBytes(std::string_view text) {
    return {reinterpret_cast<const std::byte*>(text.data()), text.size()};
}
std::string AsText(std::span<const std::byte> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}
std::string ReadAll(const Input& input) {
    auto bytes = input.Read(0, static_cast<std::size_t>(input.size()));
    return bytes ? AsText(*bytes) : "<read error>";
}

constexpr std::string_view kImage = "STUB....PAYLOAD";

class InputTest : public ::testing::Test {
  protected:
    test::ScratchFolder dir_{"oxa-unp-input"};
    std::string file_ = dir_.File("sfx.Bin", std::string(kImage));
};

TEST_F(InputTest, StartOffsetAppliesToFileAndMemoryAlike) {
    for (uint64_t offset : {0u, 8u, 14u}) {
        SCOPED_TRACE(offset);
        auto memory = Input::FromMemory(AsBytes(kImage), offset);
        auto file = Input::FromFile(file_, offset);
        ASSERT_TRUE(memory && file);
        EXPECT_EQ(memory->size(), kImage.size() - offset);
        EXPECT_EQ(ReadAll(*memory), kImage.substr(offset));
        EXPECT_EQ(ReadAll(*file), kImage.substr(offset));
        EXPECT_EQ(ReadAll(file->Stingy()), kImage.substr(offset));
        EXPECT_EQ(file->startOffset(), offset);
        EXPECT_EQ(ReadAll(memory->Whole()), kImage); // stub included, for absolute offsets
        EXPECT_EQ(ReadAll(file->Whole()), kImage);
        EXPECT_EQ(memory->Whole().memory()->size(), kImage.size());
    }
    EXPECT_EQ(Input::FromFile(file_, 0)->extension(), "bin");
    EXPECT_EQ(Input::FromMemory(AsBytes(kImage), 0)->extension(), "");
}

TEST_F(InputTest, OffsetAtOrPastTheEndAndMissingFilesAreRefused) {
    EXPECT_FALSE(Input::FromMemory(AsBytes(kImage), kImage.size()));
    EXPECT_FALSE(Input::FromMemory(AsBytes(kImage), UINT64_MAX));
    EXPECT_FALSE(Input::FromFile(file_, kImage.size()));
    EXPECT_FALSE(Input::FromFile(dir_ / "missing", 0));
    EXPECT_FALSE(Input::FromFile(dir_.path(), 0)); // a folder
    EXPECT_FALSE(Input::FromMemory({}, 0));
}

TEST_F(InputTest, ReadsNeverCrossTheEnd) {
    const auto input = *Input::FromFile(file_, 8);
    std::vector<std::byte> out(10);
    EXPECT_EQ(input.ReadAt(5, out), 2u);
    EXPECT_EQ(input.ReadAt(7, out), 0u);
    EXPECT_EQ(input.ReadAt(UINT64_MAX, out), 0u);
    EXPECT_FALSE(input.ReadExact(5, out));
    EXPECT_TRUE(input.ReadExact(5, std::span(out).first(2)));
    EXPECT_EQ(input.Stingy().ReadAt(0, out), 1u);
    EXPECT_EQ(input.Read(3, 100)->size(), 4u);
    EXPECT_TRUE(input.Read(100, 5)->empty());
}

TEST_F(InputTest, WindowPeeksWithoutMovingAndRefillsAcrossItsBuffer) {
    std::string big;
    for (int i = 0; i < 40'000; ++i)
        big += static_cast<char>('a' + i % 23);
    const std::string path = dir_.File("big", big);
    for (const Input& input : {*Input::FromFile(path, 0), Input::FromFile(path, 0)->Stingy(),
                               *Input::FromMemory(AsBytes(big), 0)}) {
        InputWindow window(input);
        std::string seen;
        while (!window.AtEnd()) {
            const std::size_t step = 1 + seen.size() % 7001; // odd steps cross every edge
            auto peek = window.Peek(step);
            ASSERT_TRUE(peek);
            ASSERT_EQ(peek->text(), std::string_view(big).substr(seen.size(), step));
            seen += peek->text();
            window.Consume(peek->size());
        }
        EXPECT_EQ(seen, big);
        EXPECT_TRUE(window.Peek(10)->empty());
        window.Seek(39'990);
        EXPECT_EQ(window.Peek(100)->size(), 10u);
        EXPECT_FALSE(window.Peek(kMaxWindowBytes + 1));
    }
}

// ---- the sink ----

class SinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetMemoryCallbacks({});
        settings_.ctx = 1;
        settings_.maxItemSize = 100;
        settings_.tempName = [this](int32_t index) {
            return dir_ / ("item" + std::to_string(index));
        };
    }
    test::ScratchFolder dir_{"oxa-unp-sink"};
    SinkSettings settings_;
};

const std::vector<std::byte> kTen(10, std::byte{'x'});

TEST_F(SinkTest, DeliveryFollowsTheDeclaredSizeAndTheCap) {
    struct Case {
        const char* what;
        std::optional<uint64_t> declared;
        int writes; // of ten bytes each
        int32_t code;
        bool inFile;
    };
    const Case cases[] = {
        {"declared and exact", 30, 3, OXA_UNP_ITEM, false},
        {"declared, fewer bytes came", 30, 2, OXA_UNP_ITEM, false},
        {"past the declared size", 30, 4, OXA_UNP_DATA_ERROR, false},
        {"declared over the cap", 101, 1, OXA_UNP_TOO_LARGE, false},
        {"unknown size", std::nullopt, 5, OXA_UNP_ITEM, true},
        {"unknown size past the cap", std::nullopt, 11, OXA_UNP_TOO_LARGE, true},
        {"cap reached exactly", std::nullopt, 10, OXA_UNP_ITEM, true},
        {"declared empty", 0, 0, OXA_UNP_SKIPPED, true},
        {"declared, nothing came", 30, 0, OXA_UNP_DATA_ERROR, false},
        {"unknown size, nothing came", std::nullopt, 0, OXA_UNP_SKIPPED, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ItemResult result;
        {
            ItemSink sink(settings_, 7, c.declared);
            for (int i = 0; i < c.writes; ++i)
                (void)sink.Write(kTen);
            result = sink.Finish(u"n");
        }
        EXPECT_EQ(result.code, c.code);
        if (c.code == OXA_UNP_ITEM) {
            const uint64_t expect = std::min<uint64_t>(10u * c.writes, 100);
            if (c.inFile) {
                EXPECT_EQ(result.filePath, dir_ / "item7");
                EXPECT_EQ(platform::OpenForScan(result.filePath)->Size().value(), expect);
                ASSERT_TRUE(platform::DeleteFile(result.filePath));
            } else {
                EXPECT_EQ(result.buffer.size(), expect);
            }
        } else {
            EXPECT_FALSE(result.buffer);
            EXPECT_TRUE(result.filePath.empty());
        }
        EXPECT_FALSE(platform::FileExists(dir_ / "item7")); // nothing left behind
    }
}

// An item of unknown size with an expected size: a buffer of that size while it fits (and the
// memory-item bound allows), else, once it outgrows it, its file with every byte in order. The
// expectation never cuts the item nor calls it damaged.
TEST_F(SinkTest, AnExpectedSizeOnlyChoosesWhereTheItemWaits) {
    settings_.maxMemoryItem = 60;
    struct Case {
        const char* what;
        uint64_t expected;
        int writes; // of ten bytes each, write i holding byte i
        int32_t code;
        bool inFile;
    };
    const Case cases[] = {
        {"fits", 50, 3, OXA_UNP_ITEM, false},
        {"fits exactly", 30, 3, OXA_UNP_ITEM, false},
        {"outgrows it", 25, 7, OXA_UNP_ITEM, true},
        {"outgrows it past the cap", 25, 11, OXA_UNP_TOO_LARGE, true},
        {"over the memory-item bound", 61, 3, OXA_UNP_ITEM, true},
        {"nothing expected", 0, 2, OXA_UNP_ITEM, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ItemResult result;
        {
            ItemSink sink(settings_, 7, std::nullopt);
            sink.ExpectAbout(c.expected);
            for (int i = 0; i < c.writes; ++i)
                (void)sink.Write(std::vector<std::byte>(10, static_cast<std::byte>(i)));
            result = sink.Finish(u"n");
        }
        EXPECT_EQ(result.code, c.code);
        if (c.code != OXA_UNP_ITEM) {
            EXPECT_FALSE(result.buffer);
            EXPECT_TRUE(result.filePath.empty());
            EXPECT_FALSE(platform::FileExists(dir_ / "item7"));
            continue;
        }
        std::string bytes;
        if (c.inFile) {
            ASSERT_EQ(result.filePath, dir_ / "item7");
            EXPECT_FALSE(result.buffer);
            const auto file = Input::FromFile(result.filePath, 0);
            ASSERT_TRUE(file);
            bytes = ReadAll(*file);
            ASSERT_TRUE(platform::DeleteFile(result.filePath));
        } else {
            ASSERT_TRUE(result.buffer);
            bytes.assign(reinterpret_cast<const char*>(result.buffer.data()), result.buffer.size());
            EXPECT_FALSE(platform::FileExists(dir_ / "item7"));
        }
        ASSERT_EQ(bytes.size(), 10u * c.writes);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            ASSERT_EQ(bytes[i], static_cast<char>(i / 10)) << i;
    }
}

TEST_F(SinkTest, APartialFileIsRemovedOnEveryPath) {
    {
        ItemSink sink(settings_, 1, std::nullopt);
        ASSERT_TRUE(sink.Write(kTen));
        EXPECT_TRUE(platform::FileExists(dir_ / "item1"));
    } // abandoned
    EXPECT_FALSE(platform::FileExists(dir_ / "item1"));
    {
        ItemSink sink(settings_, 2, std::nullopt);
        ASSERT_TRUE(sink.Write(kTen));
        sink.Decide(OXA_UNP_CRC_ERROR);
        EXPECT_FALSE(platform::FileExists(dir_ / "item2"));
        EXPECT_FALSE(sink.Write(kTen));
        EXPECT_EQ(sink.Finish(u"n").code, OXA_UNP_CRC_ERROR); // the first decision stands
    }
    {
        ItemSink sink(settings_, 3, 20);
        ASSERT_TRUE(sink.Write(kTen));
        EXPECT_EQ(sink.Finish(u"n", OXA_UNP_ENCIPHERED).code, OXA_UNP_ENCIPHERED);
    }
}

int32_t Refuse(int32_t, void**, uint32_t) {
    return 1;
}

TEST_F(SinkTest, ARefusedBufferFallsBackToAFileAndAFileThatCannotBeMadeIsNotDelivered) {
    MemoryCallbacks refuse;
    refuse.itemAllocate = &Refuse;
    SetMemoryCallbacks(refuse);
    {
        ItemSink sink(settings_, 4, 10);
        ASSERT_TRUE(sink.Write(kTen));
        const ItemResult r = sink.Finish(u"n");
        EXPECT_EQ(r.code, OXA_UNP_ITEM);
        EXPECT_EQ(r.filePath, dir_ / "item4");
        (void)platform::DeleteFile(r.filePath);
    }
    settings_.tempName = [this](int32_t) { return dir_ / "no/such/folder/item"; };
    ItemSink sink(settings_, 5, std::nullopt);
    EXPECT_FALSE(sink.Write(kTen));
    EXPECT_EQ(sink.Finish(u"n").code, OXA_UNP_NOT_DELIVERED);
}

TEST_F(SinkTest, ABudgetRefusalStopsTheItem) {
    BudgetLimits limits;
    limits.maxBytes = 25;
    Budget budget(limits);
    ItemSink sink(settings_, 6, 40, &budget);
    EXPECT_TRUE(sink.Write(kTen));
    EXPECT_TRUE(sink.Write(kTen));
    EXPECT_FALSE(sink.Write(kTen));
    EXPECT_EQ(sink.Finish(u"n").code, OXA_UNP_NOT_DELIVERED);
    EXPECT_EQ(budget.refusal(), Refusal::Bytes);
    EXPECT_EQ(budget.why(), "decoded bytes: 30 exceed 25");
}

// Every way an item with content fails to come out is an answer the caller reports as not
// scanned, never the "nothing to scan" of a skipped item; and no file stays behind.
TEST_F(SinkTest, AnItemThatCannotBeDeliveredSaysSo) {
    MemoryCallbacks refuse;
    refuse.itemAllocate = &Refuse;
    struct Case {
        const char* what;
        std::optional<uint64_t> declared;
        std::string tempName; // "" : no temporary folder
        bool refuseBuffers;
        BudgetLimits limits;
        int32_t code;
    };
    BudgetLimits tight;
    tight.maxBytes = 5;
    const std::string missing = dir_ / "no/such/folder/item";
    const Case cases[] = {
        {"no temporary folder, unknown size", std::nullopt, "", false, {}, OXA_UNP_NOT_DELIVERED},
        {"no temporary folder, buffer refused", 10, "", true, {}, OXA_UNP_NOT_DELIVERED},
        {"folder missing", std::nullopt, missing, false, {}, OXA_UNP_NOT_DELIVERED},
        {"byte budget spent", std::nullopt, dir_ / "item", false, tight, OXA_UNP_NOT_DELIVERED},
        {"byte budget spent, in memory", 40, dir_ / "item", false, tight, OXA_UNP_NOT_DELIVERED},
        {"written whole", std::nullopt, dir_ / "item", false, {}, OXA_UNP_ITEM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetMemoryCallbacks(c.refuseBuffers ? refuse : MemoryCallbacks{});
        settings_.tempName = [&](int32_t) { return c.tempName; };
        Budget budget(c.limits);
        ItemResult result;
        {
            ItemSink sink(settings_, 1, c.declared, &budget);
            for (int i = 0; i < 4 && sink.Write(kTen); ++i) {
            }
            result = sink.Finish(u"n");
        }
        EXPECT_EQ(result.code, c.code);
        if (result.code == OXA_UNP_ITEM) {
            ASSERT_TRUE(platform::DeleteFile(result.filePath));
        } else {
            EXPECT_FALSE(result.buffer);
            EXPECT_TRUE(result.filePath.empty());
        }
        EXPECT_FALSE(platform::FileExists(dir_ / "item"));
    }
    SetMemoryCallbacks({});
}

// ---- the budget ----

TEST(Budget, EachLimitRefusesOnceAndSaysWhy) {
    struct Case {
        const char* what;
        BudgetLimits limits;
        std::function<bool(Budget&)> spend;
        Refusal refusal;
        std::string why;
    };
    BudgetLimits items;
    items.maxItems = 2;
    BudgetLimits ratio;
    ratio.maxRatio = 10;
    BudgetLimits depth;
    depth.maxDepth = 3;
    BudgetLimits chain;
    chain.maxChain = 5;
    const Case cases[] = {
        {"items", items, [](Budget& b) { return b.TakeItem() && b.TakeItem() && b.TakeItem(); },
         Refusal::Items, "items: 3 exceed 2"},
        {"ratio", ratio, [](Budget& b) { return b.Produce(1000) && b.Produce(101); },
         Refusal::Ratio, "decoded bytes per input byte: 11 exceed 10"},
        {"depth", depth, [](Budget& b) { return b.EnterDepth(3) && b.EnterDepth(4); },
         Refusal::Depth, "folder depth: 4 exceed 3"},
        {"chain", chain, [](Budget& b) { return b.FollowChain(5) && b.FollowChain(6); },
         Refusal::Chain, "chain length: 6 exceed 5"},
        {"bytes wrap",
         {},
         [](Budget& b) { return b.Produce(10) && b.Produce(UINT64_MAX); },
         Refusal::Bytes,
         "decoded bytes: 18446744073709551615 exceed 68719476736"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Budget budget(c.limits, 100);
        EXPECT_FALSE(c.spend(budget));
        EXPECT_EQ(budget.refusal(), c.refusal);
        EXPECT_EQ(budget.why(), c.why);
        EXPECT_FALSE(budget.Poll()); // refusals stick
        EXPECT_FALSE(budget.EnterDepth(0));
    }
}

std::atomic<int64_t> fakeMs{0};
Budget::Clock::time_point FakeNow() {
    return Budget::Clock::time_point(std::chrono::milliseconds(fakeMs.load()));
}

TEST(Budget, StopAndTimeArePolledAtTheStride) {
    std::atomic<bool> stop{false};
    BudgetLimits limits;
    limits.stop = &stop;
    Budget budget(limits);
    EXPECT_TRUE(budget.Produce(kBudgetPollBytes - 1));
    stop = true;
    EXPECT_TRUE(budget.Produce(0));  // inside the stride: not looked at yet
    EXPECT_FALSE(budget.Produce(1)); // the stride reached
    EXPECT_EQ(budget.refusal(), Refusal::Stopped);
    EXPECT_EQ(budget.why(), "stopped");

    fakeMs = 0;
    BudgetLimits timed;
    timed.timeLimit = std::chrono::milliseconds(50);
    Budget clocked(timed, 0, &FakeNow);
    EXPECT_TRUE(clocked.Poll());
    fakeMs = 51;
    EXPECT_FALSE(clocked.TakeItem());
    EXPECT_EQ(clocked.refusal(), Refusal::Time);
    EXPECT_EQ(clocked.why(), "time in milliseconds: 51 exceed 50");
}

TEST(Budget, TheWatchedBreakByteOfTheRequestsContextStopsIt) {
    volatile std::uint8_t breakByte = 0;
    WatchBreak(5, &breakByte);
    BudgetLimits watched;
    watched.breakFlag = WatchedBreak(5);
    ASSERT_EQ(watched.breakFlag, &breakByte);
    EXPECT_EQ(WatchedBreak(6), nullptr);
    EXPECT_EQ(WatchedBreak(-1), nullptr);
    EXPECT_EQ(WatchedBreak(kWatchedContexts), nullptr);
    Budget budget(watched);
    EXPECT_TRUE(budget.Poll());
    breakByte = 1;
    EXPECT_FALSE(budget.Poll());
    EXPECT_EQ(budget.refusal(), Refusal::Stopped);
    WatchBreak(5, nullptr);
    EXPECT_EQ(WatchedBreak(5), nullptr);
}

// ---- the frame builds the input once ----

std::string seenInput;
std::unique_ptr<Container> OpenRecording(const OpenRequest& request) {
    seenInput = ReadAll(request.input);
    return nullptr;
}
const Family kRecording{"REC", "REC", &OpenRecording};

TEST_F(InputTest, TheFrameHandsEveryReaderTheInputFromTheStartOffset) {
    const std::u16string name(file_.begin(), file_.end());
    seenInput.clear();
    (void)FamilyOpen(kRecording, 1, name.c_str(), 0, nullptr, 8, 100);
    EXPECT_EQ(seenInput, "PAYLOAD");
    seenInput.clear();
    (void)FamilyOpen(kRecording, 1, kImage.data(), static_cast<int32_t>(kImage.size()), nullptr, 8,
                     100);
    EXPECT_EQ(seenInput, "PAYLOAD");
    seenInput.clear();
    (void)FamilyOpen(kRecording, 1, name.c_str(), 0, nullptr, 15, 100); // at the end
    EXPECT_EQ(seenInput, "");
}

} // namespace
} // namespace oxa::unp
