// The request's decoding bound and time limit over decompression bombs built at test time: a
// solid 7z block of zeros whose items are decoded (or thrown away) before a last small file.
// Each must end with the limit reported for the item it cut and for its container, nothing
// after it shown as scanned, no temporary file left, and memory bounded by a few items whatever
// the block holds.
#include "recursion_session.h"
#include "request_budget.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace oxa::engine::test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kZeroItemBytes = 48ull << 20;
constexpr int kZeroItems = 6;

class RequestLimits : public ::testing::Test {
  protected:
    void SetUp() override { Items() = {}; }

    // kZeroItems files of zeros and then zz-last, in one solid block of `method`.
    std::string SolidBomb(const std::string& method) const {
        scratch_.Run({"sh", "-c", "head -c " + std::to_string(kZeroItemBytes) + " /dev/zero > z0"});
        std::vector<std::string> command{"7z",     "a", "-bd", "-ms=on", "-mx=1", "-m0=" + method,
                                         "bomb.7z"};
        for (int i = 0; i < kZeroItems; ++i) {
            const std::string name = "z" + std::to_string(i);
            if (i > 0) scratch_.Run({"ln", "z0", name}); // one file's blocks, several names
            command.push_back(name);
        }
        scratch_.File("zz-last", "the file after the zeros\n");
        command.push_back("zz-last");
        scratch_.Run(command);
        for (int i = 0; i < kZeroItems; ++i)
            fs::remove(scratch_.path() + "/z" + std::to_string(i));
        return scratch_.path() + "/bomb.7z";
    }

    static std::size_t Count(std::string_view reason) {
        return std::ranges::count_if(Items().reports,
                                     [&](const ItemReport& r) { return r.virus == reason; });
    }
    static bool Reported(std::string_view nameEnd) {
        return std::ranges::any_of(Items().reports,
                                   [&](const ItemReport& r) { return r.name.ends_with(nameEnd); });
    }
    static std::string Dump() {
        std::string text;
        for (const auto& r : Items().reports)
            text += r.name + " | " + std::to_string(r.result) + " | " + r.virus + "\n";
        return text;
    }
    // The peak resident size of this process, in bytes.
    static std::uint64_t PeakResidentBytes() {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
    }

    Scratch scratch_;
};

TEST_F(RequestLimits, ASolidBombEndsAtTheDecodedByteBoundWithTheRestReported) {
    const std::string bomb = SolidBomb("lzma2");
    // Two items and a little of the third.
    const std::uint64_t bound = 2 * kZeroItemBytes + (4u << 20);
    Session session(DistFolder(), scratch_.Bases(),
                    {{"OXA_RECURSION_MAX_DECODED_BYTES", std::to_string(bound)}});
    const ScanOutcome outcome = session.Scan(bomb, EveryContainer(false));
    EXPECT_EQ(outcome.code, OXA_SCAN_CLEAN);
    ASSERT_FALSE(Items().reports.empty());
    EXPECT_EQ(Items().reports.back().name, bomb);
    EXPECT_EQ(Items().reports.back().virus, "not scanned: items past the decoded byte limit");
    // The item the bound falls in is reported on its own only when the walk had it in hand
    // when the decoder, running ahead on its own thread, met the bound; either way the
    // archive's line covers it and nothing past z1 is shown as scanned.
    EXPECT_LE(Count("not scanned: decoded byte limit"), 1u) << Dump();
    for (const auto& report : Items().reports) {
        const bool decodedWhole = report.name.ends_with("z0") || report.name.ends_with("z1");
        EXPECT_TRUE(report.result != OXA_SCAN_CLEAN || decodedWhole) << Dump();
    }
    EXPECT_FALSE(Reported("zz-last")) << Dump(); // never reached, never shown as scanned
    for (const auto& report : Items().reports)
        EXPECT_TRUE(report.result != OXA_SCAN_CLEAN || report.virus.empty()) << report.name;
    // The decoders stopped near the bound, not at the end of the block.
    const std::uint64_t decoded = recursion::BudgetOf(session.handle()).decoding.decodedBytes;
    EXPECT_GT(decoded, bound);
    EXPECT_LT(decoded, bound + 2 * kZeroItemBytes);
    EXPECT_TRUE(TempFolderFiles().empty());
}

TEST_F(RequestLimits, ASolidBombIsDecodedWholeInBoundedMemory) {
    const std::string bomb = SolidBomb("lzma2");
    Session session(DistFolder(), scratch_.Bases());
    const ScanOutcome outcome = session.Scan(bomb, EveryContainer(false));
    EXPECT_EQ(outcome.code, OXA_SCAN_CLEAN);
    // Every zero item was scanned, and zz-last after them.
    ASSERT_EQ(Items().reports.size(), static_cast<std::size_t>(kZeroItems + 1));
    for (const auto& report : Items().reports)
        EXPECT_EQ(report.result, OXA_SCAN_CLEAN) << report.name << " " << report.virus;
    EXPECT_TRUE(Reported("zz-last"));
    // Items this large travel as temporary files while they decode, one or two at a time:
    // nothing near the block's 288 MB is ever held.
#ifndef __SANITIZE_ADDRESS__ // the sanitizer's shadow memory and quarantine count as resident
    EXPECT_LT(PeakResidentBytes(), 2 * kZeroItemBytes);
#endif
    EXPECT_TRUE(TempFolderFiles().empty());
}

TEST_F(RequestLimits, ATimeLimitStopsTheDecoderAndReportsWhatItLeft) {
    const std::string bomb = SolidBomb("bzip2");
    Session session(DistFolder(), scratch_.Bases(), {{"OXA_RECURSION_MAX_SECONDS", "0.001"}});
    const ScanOutcome outcome = session.Scan(bomb, EveryContainer(false));
    EXPECT_EQ(outcome.code, OXA_SCAN_CLEAN);
    ASSERT_FALSE(Items().reports.empty());
    EXPECT_EQ(Items().reports.back().name, bomb);
    EXPECT_EQ(Items().reports.back().virus, "not scanned: items past the time limit");
    EXPECT_FALSE(Reported("zz-last")) << Dump();
    for (const auto& report : Items().reports)
        EXPECT_TRUE(report.result != OXA_SCAN_CLEAN || report.virus.empty()) << report.name;
    // The limit was met while the block decoded, long before its end.
    EXPECT_EQ(recursion::BudgetOf(session.handle()).decoding.refusal, OXA_UNP_REQUEST_TIME);
    EXPECT_LT(recursion::BudgetOf(session.handle()).decoding.decodedBytes,
              kZeroItems * kZeroItemBytes);
    EXPECT_TRUE(TempFolderFiles().empty());
}

TEST_F(RequestLimits, UnderTheBoundsTheSameArchiveIsScannedWhole) {
    const std::string bomb = SolidBomb("bzip2");
    Session session(DistFolder(), scratch_.Bases(), {{"OXA_RECURSION_MAX_SECONDS", "600"}});
    session.Scan(bomb, EveryContainer(false));
    EXPECT_EQ(Items().reports.size(), static_cast<std::size_t>(kZeroItems + 1));
    EXPECT_TRUE(Reported("zz-last"));
    EXPECT_EQ(recursion::BudgetOf(session.handle()).decoding.refusal, OXA_UNP_REQUEST_OPEN);
    EXPECT_GE(recursion::BudgetOf(session.handle()).decoding.decodedBytes,
              kZeroItems * kZeroItemBytes);
    EXPECT_TRUE(TempFolderFiles().empty());
}

} // namespace
} // namespace oxa::engine::test
