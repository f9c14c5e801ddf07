// The RAR family in process through the reader kit, over libarchive's samples (see
// fixtures/PROVENANCE): the stingy input yields what a plain walk yields, a thousand damaged
// copies of every sample end cleanly, enciphered RAR5 entries are found from their headers,
// and the budget and the temporary files answer as in every other reader.
#include "../support.h"
#include "core/container.h"
#include "oxa/platform/text.h"
#include "rar/rar_family.h"
#include "walk.h"

#include <atomic>
#include <gtest/gtest.h>

// libarchive 3.6.2 asks malloc for (size_t)-4 on some damaged RAR5 data (a compressed block
// taken past the entry's data) and reports the refused allocation as an error, as it should.
// Under the address sanitizer such a request aborts unless the allocator may answer null, as
// the C library does; this lets the sweep see what production sees.
extern "C" [[gnu::visibility("default")]] const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}

namespace oxa::unptest {
namespace {

using unp::kit::WalkOptions;
using unp::kit::WalkOutcome;

const std::string kFixtures = OXA_RAR_FIXTURES;
constexpr std::size_t kMutations = 1000;

std::vector<std::byte> Fixture(const std::string& name) {
    return ReadAll(kFixtures + "/" + name);
}

const char* const kSamples[] = {
    "rar4.rar", "rar4_normal.rar", "rar4_unicode.rar",    "rar4_sfx.exe", "rar4_enciphered.rar",
    "rar5.rar", "rar5_solid.rar",  "rar5_enciphered.rar", "rar5_sfx.exe", "rar5_arm.rar"};

class RarKit : public ::testing::TestWithParam<const char*> {};

TEST_P(RarKit, StingyInputYieldsTheSameItems) {
    const auto archive = Fixture(GetParam());
    const WalkOutcome plain = unp::kit::Walk(&unp::OpenRar, archive);
    ASSERT_TRUE(plain.opened);
    ASSERT_FALSE(plain.items.empty());
    for (const bool fromFile : {false, true}) {
        WalkOptions options;
        options.stingy = true;
        options.fromFile = fromFile;
        EXPECT_EQ(unp::kit::FirstDifference(plain, unp::kit::Walk(&unp::OpenRar, archive, options)),
                  "")
            << (fromFile ? "file" : "memory");
    }
}

TEST_P(RarKit, AThousandDamagedCopiesAreSurvived) {
    ScratchDir dir;
    ASSERT_EQ(Shell("mkdir " + Quote(dir / "tmp")).status, 0);
    EXPECT_EQ(unp::kit::MutationFaults(&unp::OpenRar, Fixture(GetParam()), kMutations, dir / "tmp"),
              std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Rar, RarKit, ::testing::ValuesIn(kSamples), [](const auto& info) {
    const std::string name = info.param;
    return name.substr(0, name.find('.'));
});

std::string Utf8(const std::u16string& text) {
    return platform::Utf16ToUtf8(text);
}

// libarchive does not flag RAR5's per-file encryption; the family reads it from the entry's
// header: b.txt and d.txt answer -2 (as 7z lists them: "Encrypted = +") and the plain entries
// around them are still delivered. RAR 2.9-4.x entries are flagged by libarchive.
TEST(RarFamily, EncipheredEntriesAnswerMinusTwoAndTheWalkGoesOn) {
    for (const auto delivery : {unp::kit::Delivery::Buffers, unp::kit::Delivery::Files}) {
        WalkOptions options;
        options.delivery = delivery;
        const WalkOutcome rar5 =
            unp::kit::Walk(&unp::OpenRar, Fixture("rar5_enciphered.rar"), options);
        ASSERT_EQ(rar5.items.size(), 4u);
        const char* const names[] = {"a.txt", "b.txt", "c.txt", "d.txt"};
        const int32_t codes[] = {OXA_UNP_ITEM, OXA_UNP_ENCIPHERED, OXA_UNP_ITEM,
                                 OXA_UNP_ENCIPHERED};
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(Utf8(rar5.items[i].name), names[i]);
            EXPECT_EQ(rar5.items[i].code, codes[i]) << names[i];
        }
        EXPECT_EQ(rar5.end, OXA_UNP_END);
        EXPECT_EQ(rar5.leftovers, 0u);
        const WalkOutcome rar4 =
            unp::kit::Walk(&unp::OpenRar, Fixture("rar4_enciphered.rar"), options);
        ASSERT_FALSE(rar4.items.empty());
        for (const auto& item : rar4.items)
            EXPECT_EQ(item.code, OXA_UNP_ENCIPHERED) << Utf8(item.name);
        EXPECT_EQ(rar4.leftovers, 0u);
    }
}

// A walk straight over the reader with the budget's limits set, each item released at once.
struct Answer {
    int32_t code;
    std::string name;
    std::string diagnostic;
};

std::vector<Answer> WalkWithLimits(const std::vector<std::byte>& archive,
                                   const unp::BudgetLimits& limits, std::uint64_t maxItemSize,
                                   const std::function<void(int32_t)>& beforeItem = {}) {
    ScratchDir dir;
    unp::OpenRequest request;
    request.input = *unp::Input::FromMemory(archive, 0);
    request.sink.maxItemSize = maxItemSize;
    request.sink.tempName = [&](int32_t i) { return dir / ("item" + std::to_string(i)); };
    request.limits = limits;
    std::vector<Answer> answers;
    const auto container = unp::OpenRar(request);
    if (!container) return answers;
    for (int32_t index = 0; index < 64; ++index) {
        if (beforeItem) beforeItem(index);
        unp::ItemResult item = container->Item(index);
        answers.push_back({item.code, Utf8(item.name), item.diagnostic});
        if (!item.filePath.empty()) std::remove(item.filePath.c_str());
        if (!unp::ContinuesWalk(item.code)) break;
    }
    EXPECT_EQ(CountFiles(dir.path()), 0u);
    return answers;
}

// In a solid RAR5 archive libarchive decodes an entry to pass over it; the family drains it
// itself, so those bytes count. rar5_solid.rar: test.bin (1,200 bytes), then six of 4,096.
// With a 2,000-byte item cap and 10,000 decoded bytes allowed, test.bin is delivered,
// test1.bin and test2.bin are too large (drained: 1,200 + 8,192 bytes), and draining test3.bin
// goes over the limit: a skipped answer that says why, then the end.
TEST(RarFamily, EntriesPassedOverInASolidArchiveCountAgainstTheBudget) {
    unp::BudgetLimits limits;
    limits.maxBytes = 10'000;
    const auto answers = WalkWithLimits(Fixture("rar5_solid.rar"), limits, 2'000);
    ASSERT_EQ(answers.size(), 6u);
    EXPECT_EQ(answers[0].code, OXA_UNP_ITEM);
    EXPECT_EQ(answers[0].name, "test.bin");
    EXPECT_EQ(answers[1].code, OXA_UNP_TOO_LARGE);
    EXPECT_EQ(answers[2].code, OXA_UNP_TOO_LARGE);
    EXPECT_EQ(answers[3].code, OXA_UNP_TOO_LARGE);
    EXPECT_EQ(answers[3].name, "test3.bin");
    EXPECT_EQ(answers[4].code, OXA_UNP_NOT_DELIVERED);
    EXPECT_NE(answers[4].diagnostic.find("decoded bytes"), std::string::npos)
        << answers[4].diagnostic;
    EXPECT_EQ(answers[5].code, OXA_UNP_END);
    EXPECT_NE(answers[5].diagnostic.find("decoded bytes"), std::string::npos);

    // The same limits on the non-solid sample: passing over costs nothing, every entry answers.
    const auto plain = WalkWithLimits(Fixture("rar5.rar"), limits, 2'000);
    ASSERT_EQ(plain.size(), 5u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(plain[i].code, OXA_UNP_TOO_LARGE);
    EXPECT_EQ(plain[4].code, OXA_UNP_END);
    EXPECT_TRUE(plain[4].diagnostic.empty());
}

// A decode the budget refuses stops: the item is not delivered, with the reason, and the walk
// ends.
TEST(RarFamily, ABudgetRefusalStopsTheDecodeAndSaysWhy) {
    unp::BudgetLimits bytes;
    bytes.maxBytes = 3'000;
    const auto answers = WalkWithLimits(Fixture("rar5_solid.rar"), bytes, 1 << 20);
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0].code, OXA_UNP_ITEM);
    EXPECT_EQ(answers[1].code, OXA_UNP_NOT_DELIVERED);
    EXPECT_EQ(answers[1].name, "test1.bin");
    EXPECT_NE(answers[1].diagnostic.find("decoded bytes"), std::string::npos);
    EXPECT_EQ(answers[2].code, OXA_UNP_END);

    // A stop flag raised before the second item: it is not delivered (stopped), nothing more.
    std::atomic<bool> stop{false};
    unp::BudgetLimits stopping;
    stopping.stop = &stop;
    const auto stopped = WalkWithLimits(Fixture("rar4_normal.rar"), stopping, 1 << 20,
                                        [&](int32_t index) { stop = index >= 1; });
    ASSERT_EQ(stopped.size(), 3u);
    EXPECT_EQ(stopped[0].code, OXA_UNP_ITEM);
    EXPECT_EQ(stopped[1].code, OXA_UNP_NOT_DELIVERED);
    EXPECT_EQ(stopped[1].diagnostic, "stopped");
    EXPECT_EQ(stopped[2].code, OXA_UNP_END);
}

// Temporary files that cannot be created: each item answers not delivered and the walk goes on
// to the end; nothing is delivered and nothing is left behind.
TEST(RarFamily, ATemporaryFileThatCannotBeCreatedLeavesOnlyThatItemNotDelivered) {
    ScratchDir dir;
    for (const char* name : {"rar4_normal.rar", "rar5.rar", "rar5_solid.rar"}) {
        SCOPED_TRACE(name);
        WalkOptions options;
        options.delivery = unp::kit::Delivery::Files;
        options.tempFolder = dir / "missing";
        const WalkOutcome walk = unp::kit::Walk(&unp::OpenRar, Fixture(name), options);
        ASSERT_TRUE(walk.opened);
        ASSERT_FALSE(walk.items.empty());
        for (const auto& item : walk.items) {
            EXPECT_EQ(item.code, OXA_UNP_NOT_DELIVERED) << Utf8(item.name);
            EXPECT_FALSE(item.diagnostic.empty());
        }
        EXPECT_EQ(walk.end, OXA_UNP_END);
    }
}

} // namespace
} // namespace oxa::unptest
