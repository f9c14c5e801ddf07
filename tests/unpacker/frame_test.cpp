// The frame every family shares, linked statically: contexts, handles, exception fences,
// memory origins, temporary names and the two probes.
#include "core/family_frame.h"
#include "core/limits.h"
#include "core/memory_hooks.h"
#include "core/probes.h"
#include "core/temp_names.h"
#include "core/thread_context.h"

#include <array>
#include <cstdio>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>
#include <vector>

namespace oxa::unp {
namespace {

// A reader whose items are scripted: each call answers the next entry, or throws.
struct Script {
    // One entry per item index: an answer code, or 99 to make the reader throw. An index past the
    // end answers the end of the walk.
    std::vector<int32_t> codes;
    bool throwOnOpen = false;
    std::u16string name = u"item";
};
Script script;
// Every index the frame asks for, noted before the reader decides anything, so calls that throw or
// run past the script are in it too.
std::vector<int32_t> seenIndices;

class ScriptedContainer : public Container {
  public:
    ItemResult Item(int32_t index) override {
        seenIndices.push_back(index);
        if (static_cast<std::size_t>(index) >= script.codes.size())
            return ItemResult::Code(OXA_UNP_END);
        if (script.codes[index] == 99) throw std::runtime_error("decoder failed");
        ItemResult r = ItemResult::Code(script.codes[index], script.name);
        if (r.code == OXA_UNP_ITEM) {
            // The block is charged to whatever context is current during the call, so this relies
            // on the frame having one in force. If no block is granted, the item turns into a
            // skipped one instead of an item without data.
            r.buffer = ItemBuffer::Allocate(CurrentContext(), 8);
            if (!r.buffer) r.code = OXA_UNP_SKIPPED;
        }
        return r;
    }
};

std::unique_ptr<Container> OpenScripted(const OpenRequest&) {
    if (script.throwOnOpen) throw std::bad_alloc();
    return std::make_unique<ScriptedContainer>();
}

// Both families use the same opener, so a handle refused by one of them can only be refused for
// belonging to the other.
const Family kTest{"TEST", "TEST", &OpenScripted};
const Family kOther{"OTHER", "OTHER", &OpenScripted};
// The scripted reader ignores its input; the frame only needs one it can open.
const char kImage[] = "a container image";
// The size includes the terminating null: 17 characters and one more give 18.
constexpr int32_t kImageSize = sizeof kImage;

// The caller's side of an item call. The fields keep their values between runs, so a test that
// reuses one object can tell whether the frame cleared an earlier answer.
struct Call {
    std::array<char16_t, kNameChars> name{};
    std::array<char16_t, kPathChars> path{};
    void* buffer = nullptr;
    int32_t size = 0;
    int32_t Run(const Family& f, OxaUnpHandle h, bool first) {
        return FamilyGetItem(f, first, h, name.data(), path.data(), &buffer, &size);
    }
};

class FrameTest : public ::testing::Test {
  protected:
    // The script, the indices and the memory callbacks are globals that outlive a fixture object,
    // so each test starts by emptying them.
    void SetUp() override {
        script = {};
        seenIndices.clear();
        SetMemoryCallbacks({});
    }
};

TEST_F(FrameTest, ContextsNestPerThreadAndFailedOpensPop) {
    EXPECT_EQ(CurrentContext(), kNoContext);
    // A successful open leaves its context current on this thread until the handle is closed. The
    // current context therefore goes from none to 3, then 7, and back through 3 to none as the
    // handles are closed in reverse order.
    const OxaUnpHandle outer = FamilyOpen(kTest, 3, kImage, kImageSize, nullptr, 0, 100);
    ASSERT_NE(outer, 0u);
    EXPECT_EQ(CurrentContext(), 3);
    const OxaUnpHandle inner = FamilyOpen(kTest, 7, kImage, kImageSize, nullptr, 0, 100);
    EXPECT_EQ(CurrentContext(), 7);
    script.throwOnOpen = true;
    EXPECT_EQ(FamilyOpen(kTest, 9, kImage, kImageSize, nullptr, 0, 100), 0u); // exception fenced
    EXPECT_EQ(CurrentContext(), 7); // and its entry popped
    std::thread([] { EXPECT_EQ(CurrentContext(), kNoContext); }).join();
    FamilyClose(kTest, inner);
    EXPECT_EQ(CurrentContext(), 3);
    FamilyClose(kTest, outer);
    EXPECT_EQ(CurrentContext(), kNoContext);
}

TEST_F(FrameTest, UnknownStaleForeignAndNullArgumentsAnswerBadHandle) {
    Call call;
    EXPECT_EQ(call.Run(kTest, 0, true), OXA_UNP_BAD_HANDLE);
    EXPECT_EQ(call.Run(kTest, 0x12345678, true), OXA_UNP_BAD_HANDLE);
    const OxaUnpHandle h = FamilyOpen(kTest, 1, kImage, kImageSize, nullptr, 0, 100);
    // The handle is live but was opened by the other family. The refusals from here to the foreign
    // close must leave it intact, because the right family still has to close it with answer 1.
    EXPECT_EQ(call.Run(kOther, h, true), OXA_UNP_BAD_HANDLE);
    EXPECT_EQ(
        FamilyGetItem(kTest, true, h, call.name.data(), call.path.data(), nullptr, &call.size),
        OXA_UNP_BAD_HANDLE);
    EXPECT_EQ(
        FamilyGetItem(kTest, true, h, call.name.data(), call.path.data(), &call.buffer, nullptr),
        OXA_UNP_BAD_HANDLE);
    EXPECT_EQ(FamilyClose(kOther, h), OXA_UNP_BAD_HANDLE);
    EXPECT_EQ(FamilyClose(kTest, h), 1);
    EXPECT_EQ(call.Run(kTest, h, false), OXA_UNP_BAD_HANDLE); // stale
    EXPECT_EQ(FamilyClose(kTest, h), OXA_UNP_BAD_HANDLE);
    EXPECT_EQ(FamilyOpen(kTest, 1, nullptr, 0, nullptr, 0, 100), 0u);
    EXPECT_EQ(FamilyOpen(kTest, 1, kImage, 10, nullptr, 11, 100), 0u); // offset past the image
    // With 10 bytes, offset 10 leaves nothing to read, so it is refused just like 11.
    EXPECT_EQ(FamilyOpen(kTest, 1, kImage, 10, nullptr, 10, 100), 0u); // offset at its end
}

TEST_F(FrameTest, AnExceptionInAnItemLeavesItNotDeliveredAndTheWalkGoesOn) {
    script.codes = {OXA_UNP_ITEM, 99, OXA_UNP_ITEM};
    const OxaUnpHandle h = FamilyOpen(kTest, 1, kImage, kImageSize, nullptr, 0, 100);
    Call call;
    EXPECT_EQ(call.Run(kTest, h, true), OXA_UNP_ITEM);
    EXPECT_EQ(call.size, 8);
    // The reader threw at index 1, and the frame turned that into an answer. The index must still
    // move on, or the next call would meet the same exception again.
    EXPECT_EQ(call.Run(kTest, h, false), OXA_UNP_NOT_DELIVERED);
    // The first run left a block here, so a null pointer shows that the frame cleared the output.
    EXPECT_EQ(call.buffer, nullptr);
    EXPECT_EQ(call.Run(kTest, h, false), OXA_UNP_ITEM);
    EXPECT_EQ(call.Run(kTest, h, false), OXA_UNP_END);
    EXPECT_EQ(seenIndices, (std::vector<int32_t>{0, 1, 2, 3}));
    FamilyClose(kTest, h);
}

TEST_F(FrameTest, LongNamesAreCutToTheCallersBuffer) {
    script.codes = {OXA_UNP_SKIPPED};
    script.name = std::u16string(5000, u'n');
    const OxaUnpHandle h = FamilyOpen(kTest, 1, kImage, kImageSize, nullptr, 0, 100);
    Call call;
    // The last element starts as a letter, so the string ends inside the array only if the frame
    // writes the terminator itself. Without it, the length check below would read past the buffer.
    call.name.back() = u'x';
    EXPECT_EQ(call.Run(kTest, h, true), OXA_UNP_SKIPPED);
    EXPECT_EQ(std::u16string(call.name.data()).size(), kNameChars - 1);
    FamilyClose(kTest, h);
}

// Counting engine callbacks: which ctx each grant and each release carried.
struct Ledger {
    // Pairs of context and block in call order, so a test can match each release with its grant.
    std::vector<std::pair<int32_t, void*>> granted, released;
} ledger;
// Stands in for the engine's allocator: it hands the block back through the pointer and answers 0
// for success.
int32_t Grant(int32_t ctx, void** block, uint32_t size) {
    *block = std::malloc(size);
    ledger.granted.emplace_back(ctx, *block);
    return 0;
}
void Give(int32_t ctx, void* block) {
    ledger.released.emplace_back(ctx, block);
    std::free(block);
}

TEST_F(FrameTest, BlocksGoBackToTheirOwnerFromAnyThread) {
    ledger = {};
    // The same two functions fill both sets of slots, so working memory and item buffers are
    // logged in one ledger.
    SetMemoryCallbacks({&Grant, nullptr, &Give, nullptr, &Grant, nullptr, &Give});
    void* working = nullptr;
    void* item = nullptr;
    {
        ContextScope scope(7);
        working = HookedAlloc(32);
        // The item buffer names its owner, 5, which counts over the surrounding scope's 7. The
        // working block has no such argument and takes the 7.
        item = ItemBufferAlloc(5, 16);
    }
    // A thread with no context releases both: each returns to its granting owner.
    std::thread([&] {
        // This thread has no context to offer, so the owner has to come from what was recorded
        // when the block was granted.
        HookedFree(working);
        ItemBufferFree(item);
        HookedFree(reinterpret_cast<void*>(0x1000)); // never granted: left alone
    }).join();
    // The sizes are asserted first because the lines below index the lists. Two releases also
    // prove that the unknown address never reached the callback.
    ASSERT_EQ(ledger.granted.size(), 2u);
    EXPECT_EQ(ledger.granted[0], std::make_pair(7, working));
    EXPECT_EQ(ledger.granted[1], std::make_pair(5, item));
    ASSERT_EQ(ledger.released.size(), 2u);
    EXPECT_EQ(ledger.released[0], std::make_pair(7, working));
    EXPECT_EQ(ledger.released[1], std::make_pair(5, item));
    EXPECT_EQ(ItemBufferAlloc(5, 0), nullptr);
    // The probe tests do not use this fixture's setup, so the counting callbacks are taken out
    // here.
    SetMemoryCallbacks({});
}

TEST_F(FrameTest, TemporaryNamesUseTheFolderTheHandleAndTheIndex) {
    ASSERT_TRUE(SetTempFolder(u"/tmp/engine\\"));
    // The handle is written in decimal. The double slash comes from the folder's trailing
    // backslash, turned into a slash, and the separator added before the name.
    EXPECT_EQ(TempFileName("ZIP7", 0x7f0012345678, 3), "/tmp/engine//ZIP7_139638282147448_3.tmp");
    // A folder as long as the limit itself is refused, and the refusal keeps the earlier folder in
    // use.
    EXPECT_FALSE(SetTempFolder(std::u16string(kTempFolderChars, u'a')));
    EXPECT_EQ(TempFileName("ZIP", 1, 0), "/tmp/engine//ZIP_1_0.tmp"); // unchanged
    // No folder: no name at all, never one in the root folder.
    ASSERT_TRUE(SetTempFolder(u""));
    EXPECT_EQ(TempFileName("ACE", 2, 1), "");
}

// Builds a 512-byte header that is well formed except for its checksum value. Text is written
// without terminators; the zero fill supplies them.
std::vector<std::byte> TarHeader() {
    std::vector<std::byte> h(512, std::byte{0});
    auto put = [&](std::size_t at, std::string_view s) {
        for (std::size_t i = 0; i < s.size(); ++i)
            h[at + i] = static_cast<std::byte>(s[i]);
    };
    put(0, "name.txt");
    put(100, "0000644");     // mode
    put(108, "0001750");     // owner
    put(116, "0001750");     // group
    put(124, "00000000012"); // size
    put(136, "14000000000"); // time
    put(148, "777777 ");     // checksum: octal syntax, wrong value
    put(156, "0");           // type flag
    return h;
}

TEST(Probes, TarHeaderSyntax) {
    auto h = TarHeader();
    EXPECT_TRUE(LooksLikeTar(h));
    // The probe needs more than 255 bytes, even though the fields filled above end much earlier.
    EXPECT_FALSE(LooksLikeTar(std::span(h).first(255)));
    struct Case {
        std::size_t at;
        char value;
    };
    // Each case changes one byte of a fresh header. The changes up to byte 255 must each spoil it,
    // among them an empty name, a digit that is not octal and stray bytes after the type flag;
    // byte 256 is outside what the probe looks at.
    for (Case c : {Case{0, '\0'}, Case{156, 'L'}, Case{156, '\0'}, Case{100, '8'}, Case{200, 'x'},
                   Case{255, 'x'}, Case{256, 'x'}}) {
        auto bad = TarHeader();
        bad[c.at] = static_cast<std::byte>(c.value);
        EXPECT_EQ(LooksLikeTar(bad), c.at == 256) << "byte " << c.at << " = " << c.value;
    }
}

// tar_pax_first_header: archives that open with an extended or long-name header are tars.
TEST(Probes, ChecksummedUstarHeaderWithLetterTypeFlagIsTar) {
    // Makes a header with a given type flag and magic and a correct checksum. The sum covers both,
    // so they must be written before it is taken.
    auto withMagic = [](char type, std::string_view magic) {
        auto h = TarHeader();
        h[156] = static_cast<std::byte>(type);
        for (std::size_t i = 0; i < magic.size(); ++i)
            h[257 + i] = static_cast<std::byte>(magic[i]);
        uint32_t sum = 0; // checksum field counted as blanks
        for (std::size_t i = 0; i < 512; ++i)
            sum += (i >= 148 && i < 156) ? ' ' : std::to_integer<uint32_t>(h[i]);
        char field[8];
        // Six octal digits are enough: 512 bytes of 255 add up to 130560, below 262144, the first
        // value that needs seven. With the terminator, the text takes 7 of the 8 characters.
        std::snprintf(field, sizeof field, "%06o", sum);
        for (std::size_t i = 0; i < 6; ++i)
            h[148 + i] = static_cast<std::byte>(field[i]);
        h[154] = std::byte{0};
        h[155] = std::byte{' '};
        return h;
    };
    // The length is given because the magic contains a null. The literal is split so that the null
    // and the two zeros after it are not read as one octal escape.
    EXPECT_TRUE(LooksLikeTar(withMagic('x', std::string_view("ustar\0"
                                                             "00",
                                                             8))));              // POSIX pax
    EXPECT_TRUE(LooksLikeTar(withMagic('L', std::string_view("ustar  \0", 8)))); // GNU
    auto wrongSum = withMagic('x', std::string_view("ustar\0"
                                                    "00",
                                                    8));
    // A leading 7 would mean a sum of at least 229376, more than a header can reach, so this digit
    // is sure to make the checksum wrong.
    wrongSum[148] = static_cast<std::byte>('7');
    EXPECT_FALSE(LooksLikeTar(wrongSum));
    // The checksum is computed over the altered magic and is correct, so only the magic can be the
    // reason for the refusal.
    EXPECT_FALSE(LooksLikeTar(withMagic('x', std::string_view("ustax\0"
                                                              "00",
                                                              8))));
}

} // namespace
} // namespace oxa::unp
