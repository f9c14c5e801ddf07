// The archive and embedded-executable walkers over the real unpacker and object services,
// with fixtures made by 7z, tar and gzip at test time.
#include "recursion_session.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace oxa::engine::test {
namespace {

namespace fs = std::filesystem;

class ArchiveWalk : public ::testing::Test {
  protected:
    void SetUp() override { Items() = {}; }

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& report : Items().reports)
            names.push_back(report.name);
        return names;
    }

    // innermost.txt in inner.tar, gzipped to inner.tgz, in outer.7z.
    std::string ThreeLevelNest() const {
        scratch_.File("innermost.txt", "the innermost file\n");
        scratch_.Run({"tar", "cf", "inner.tar", "innermost.txt"});
        scratch_.Run({"gzip", "-k", "inner.tar"}); // keeps the name in the header
        scratch_.Run({"mv", "inner.tar.gz", "inner.tgz"});
        scratch_.Run({"7z", "a", "-bd", "outer.7z", "inner.tgz"});
        return scratch_.path() + "/outer.7z";
    }

    // One tar image copied under each name, then all of them (and `tail` files) in outer.tar.
    std::string RepeatedInnerArchives(const std::vector<std::string>& names) const {
        scratch_.File("payload.txt", "inner payload\n");
        scratch_.File("other.txt", "a different inner payload\n");
        scratch_.Run({"tar", "cf", "same.tar", "--mtime=2020-01-01", "payload.txt"});
        scratch_.Run({"tar", "cf", "different.tar", "--mtime=2020-01-01", "other.txt"});
        std::vector<std::string> command{"tar", "cf", "outer.tar"};
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string copy = "item" + std::to_string(i) + ".tar";
            scratch_.Run({"cp", names[i] + ".tar", copy});
            command.push_back(copy);
        }
        scratch_.Run(command);
        return scratch_.path() + "/outer.tar";
    }

    std::string FlatTar(int files) const {
        std::vector<std::string> command{"tar", "cf", "flat.tar"};
        for (int i = 0; i < files; ++i) {
            const std::string name = "file" + std::to_string(i) + ".txt";
            scratch_.File(name, "file number " + std::to_string(i) + "\n");
            command.push_back(name);
        }
        scratch_.Run(command);
        return scratch_.path() + "/flat.tar";
    }

    Scratch scratch_;
};

TEST_F(ArchiveWalk, ThreeLevelNestReportsEveryItemWithDecoratedNames) {
    const std::string outer = ThreeLevelNest();
    Session session(DistFolder(), scratch_.Bases());
    const ScanOutcome outcome = session.Scan(outer, EveryContainer(true));
    EXPECT_EQ(outcome.code, OXA_SCAN_CLEAN);
    EXPECT_EQ(outcome.result.ObjectsScanned, 4); // 7z, tgz, tar, text
    EXPECT_EQ(outcome.result.ContainerScanned, 1);
    // An item is reported after its own items.
    EXPECT_EQ(Names(), (std::vector<std::string>{
                           outer + " <7Zip> inner.tgz <GZ> inner.tar <TAR> innermost.txt",
                           outer + " <7Zip> inner.tgz <GZ> inner.tar",
                           outer + " <7Zip> inner.tgz",
                       }));
    for (const auto& report : Items().reports)
        EXPECT_EQ(report.result, 0) << report.name;
    EXPECT_TRUE(TempFolderFiles().empty());
}

TEST_F(ArchiveWalk, WithoutTheFlagItemNamesFollowTheParentDirectly) {
    const std::string outer = ThreeLevelNest();
    Session session(DistFolder(), scratch_.Bases());
    session.Scan(outer, EveryContainer(false));
    ASSERT_EQ(Items().reports.size(), 3u);
    EXPECT_EQ(Items().reports[0].name, outer + "inner.tgzinner.tarinnermost.txt");
}

// This run's delivery (see ItemsDeliveredInFiles) is the one the items took: each tar item,
// whose size the archive states, came in a buffer, or in a file that was deleted after it.
TEST_F(ArchiveWalk, ItemsComeInTheRunsDeliveryAndLeaveNoFile) {
    const std::string outer = FlatTar(3);
    Session session(DistFolder(), scratch_.Bases());
    const ScanOutcome outcome = session.Scan(outer, EveryContainer(true));
    EXPECT_EQ(outcome.result.ObjectsScanned, 4);
    ASSERT_EQ(Items().reports.size(), 3u);
    for (const auto& report : Items().reports)
        EXPECT_EQ(report.tempFiles > 0, ItemsDeliveredInFiles()) << report.name;
    EXPECT_TRUE(TempFolderFiles().empty());
}

TEST_F(ArchiveWalk, DisabledArchiveTypeIsNotWalked) {
    const std::string outer = ThreeLevelNest();
    Session session(DistFolder(), scratch_.Bases());
    TScanOptions options = EveryContainer(true);
    options.ArchiveTypes &= ~(1 << 2); // 7z
    const ScanOutcome outcome = session.Scan(outer, options);
    EXPECT_EQ(outcome.result.ObjectsScanned, 1);
    EXPECT_TRUE(Items().reports.empty());
}

struct RepeatCase {
    const char* label;
    std::vector<std::string> inner; // "same" or "different", in archive order
    bool bomb;
};

class LoopGuard : public ArchiveWalk, public ::testing::WithParamInterface<RepeatCase> {};

TEST_P(LoopGuard, RepeatedInnerArchives) {
    const RepeatCase& c = GetParam();
    const std::string outer = RepeatedInnerArchives(c.inner);
    Session session(DistFolder(), scratch_.Bases());
    const ScanOutcome outcome = session.Scan(outer, EveryContainer(true));
    if (c.bomb) {
        EXPECT_EQ(outcome.code, OXA_SCAN_SUSPICIOUS);
        EXPECT_EQ(outcome.name, "ARCH/LoopBomb");
    } else {
        EXPECT_EQ(outcome.code, OXA_SCAN_CLEAN);
        EXPECT_EQ(outcome.name, "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, LoopGuard,
    ::testing::Values(RepeatCase{"FiveIdentical", {"same", "same", "same", "same", "same"}, true},
                      RepeatCase{"FourIdentical", {"same", "same", "same", "same"}, false},
                      // The verdict stays once the run passed the bound, whatever follows it.
                      RepeatCase{"BombThenDifferent",
                                 {"same", "same", "same", "same", "same", "different"},
                                 true},
                      RepeatCase{"DifferentItemResetsTheRun",
                                 {"same", "same", "same", "different", "same", "same"},
                                 false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(LoopGuard, RepeatedItemsAreSkippedUnreported) {
    const std::string outer = RepeatedInnerArchives({"same", "same", "same", "same", "same"});
    Session session(DistFolder(), scratch_.Bases());
    session.Scan(outer, EveryContainer(true));
    // The first inner archive and its file; the four repeats are neither scanned nor reported.
    EXPECT_EQ(Names(), (std::vector<std::string>{outer + " <TAR> item0.tar <TAR> payload.txt",
                                                 outer + " <TAR> item0.tar"}));
}

TEST_F(ArchiveWalk, CallbackAnsweringBreakStopsTheWalk) {
    const std::string outer = FlatTar(3);
    Items().breakAt = 1;
    Session session(DistFolder(), scratch_.Bases());
    const ScanOutcome outcome = session.Scan(outer, EveryContainer(true));
    EXPECT_EQ(Items().reports.size(), 1u);
    EXPECT_EQ(outcome.result.ObjectsScanned, 2);
}

TEST_F(ArchiveWalk, ItemBoundReportsTheFirstItemPastIt) {
    const std::string outer = FlatTar(5);
    Session session(DistFolder(), scratch_.Bases(), {{"OXA_RECURSION_MAX_ITEMS", "2"}});
    const ScanOutcome outcome = session.Scan(outer, EveryContainer(true));
    // The item past the bound, then the container whose rest it leaves unscanned; neither
    // with a clean result.
    ASSERT_EQ(Items().reports.size(), 4u);
    EXPECT_EQ(Items().reports[2].name, outer + " <TAR> file2.txt");
    EXPECT_EQ(Items().reports[2].virus, "not scanned: item limit");
    EXPECT_EQ(Items().reports[2].result, OXA_ITEM_NOT_SCANNED);
    EXPECT_EQ(Items().reports[3].name, outer);
    EXPECT_EQ(Items().reports[3].virus, "not scanned: items past the item limit");
    EXPECT_EQ(Items().reports[3].result, OXA_ITEM_NOT_SCANNED);
    EXPECT_EQ(outcome.result.ObjectsScanned, 3);
    // The refused item was handed over (in a file, in that run) and its file is gone.
    EXPECT_EQ(Items().reports[2].tempFiles > 0, ItemsDeliveredInFiles());
    EXPECT_TRUE(TempFolderFiles().empty());
}

TEST_F(ArchiveWalk, ByteBoundReportsTheItemThatPassesIt) {
    const std::string outer = FlatTar(3); // each file is 14 bytes
    Session session(DistFolder(), scratch_.Bases(), {{"OXA_RECURSION_MAX_BYTES", "20"}});
    session.Scan(outer, EveryContainer(true));
    ASSERT_EQ(Items().reports.size(), 3u);
    EXPECT_EQ(Items().reports[0].virus, "");
    EXPECT_EQ(Items().reports[0].result, OXA_SCAN_CLEAN);
    EXPECT_EQ(Items().reports[1].virus, "not scanned: byte limit");
    EXPECT_EQ(Items().reports[1].result, OXA_ITEM_NOT_SCANNED);
    EXPECT_EQ(Items().reports[2].virus, "not scanned: items past the byte limit");
    EXPECT_EQ(Items().reports[2].result, OXA_ITEM_NOT_SCANNED);
    EXPECT_EQ(Items().reports[1].tempFiles > 0, ItemsDeliveredInFiles());
    EXPECT_TRUE(TempFolderFiles().empty());
}

// Each limit lets through exactly what it names: a budget exactly used up refuses nothing,
// one unit less refuses the last item (or container).
struct LimitCase {
    const char* label;
    const char* variable;
    const char* value;
    bool chain; // three tars inside each other around a text file; else three files in one tar
    std::vector<std::string> reasons; // of the item reports in order; "" for scanned
};

class ExactLimits : public ArchiveWalk, public ::testing::WithParamInterface<LimitCase> {
  protected:
    std::string Chain() const {
        scratch_.File("level0", "the bottom\n");
        for (int level = 1; level <= 3; ++level)
            scratch_.Run({"tar", "cf", "level" + std::to_string(level),
                          "level" + std::to_string(level - 1)});
        return scratch_.path() + "/level3";
    }
};

TEST_P(ExactLimits, ExactlyWhatTheLimitAllowsIsScanned) {
    const LimitCase& c = GetParam();
    const std::string target = c.chain ? Chain() : FlatTar(3); // FlatTar's files: 14 bytes each
    Session session(DistFolder(), scratch_.Bases(), {{c.variable, c.value}});
    session.Scan(target, EveryContainer(false));
    std::vector<std::string> reasons;
    for (const auto& report : Items().reports)
        reasons.push_back(report.virus);
    EXPECT_EQ(reasons, c.reasons);
    EXPECT_TRUE(TempFolderFiles().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, ExactLimits,
    ::testing::Values(
        LimitCase{"BytesUsedUp", "OXA_RECURSION_MAX_BYTES", "42", false, {"", "", ""}},
        LimitCase{"BytesFilledByTwoItems",
                  "OXA_RECURSION_MAX_BYTES",
                  "28",
                  false,
                  {"", "", "not scanned: byte limit", "not scanned: items past the byte limit"}},
        LimitCase{"BytesOneShortOfTwoItems",
                  "OXA_RECURSION_MAX_BYTES",
                  "27",
                  false,
                  {"", "not scanned: byte limit", "not scanned: items past the byte limit"}},
        LimitCase{"ItemsUsedUp", "OXA_RECURSION_MAX_ITEMS", "3", false, {"", "", ""}},
        LimitCase{"NestingUsedUp", "OXA_RECURSION_MAX_NESTING", "3", true, {"", "", ""}},
        LimitCase{"NestingOneShort",
                  "OXA_RECURSION_MAX_NESTING",
                  "2",
                  true,
                  {"not scanned: nesting limit", "", ""}}),
    [](const auto& info) { return std::string(info.param.label); });

// A limit met deep down cuts every enclosing walk short: each container gets its own line.
TEST_F(ArchiveWalk, ByteBoundReportsEveryContainerItCutsShort) {
    scratch_.File("a.txt", "first file, fourteen+\n");
    scratch_.File("b.txt", "second file, not reached\n");
    scratch_.Run({"tar", "cf", "inner.tar", "a.txt", "b.txt"});
    scratch_.File("z.txt", "after the inner archive\n");
    scratch_.Run({"tar", "cf", "outer.tar", "inner.tar", "z.txt"});
    const std::string outer = scratch_.path() + "/outer.tar";
    Session session(DistFolder(), scratch_.Bases(), {{"OXA_RECURSION_MAX_BYTES", "10270"}});
    session.Scan(outer, EveryContainer(false));
    std::vector<std::string> cut;
    for (const auto& report : Items().reports) {
        if (report.virus.starts_with("not scanned: items past")) cut.push_back(report.name);
        EXPECT_TRUE(report.result != OXA_SCAN_CLEAN || report.virus.empty()) << report.name;
    }
    EXPECT_EQ(cut, (std::vector<std::string>{outer + "inner.tar", outer}));
    EXPECT_TRUE(TempFolderFiles().empty());
}

TEST_F(ArchiveWalk, NestingBoundEndsADeepChain) {
    scratch_.File("level0", "the bottom\n");
    for (int level = 1; level <= 6; ++level)
        scratch_.Run(
            {"tar", "cf", "level" + std::to_string(level), "level" + std::to_string(level - 1)});
    Session session(DistFolder(), scratch_.Bases(), {{"OXA_RECURSION_MAX_NESTING", "3"}});
    const ScanOutcome outcome = session.Scan(scratch_.path() + "/level6", EveryContainer(false));
    EXPECT_EQ(outcome.code, OXA_SCAN_CLEAN);
    // Three walks open: level6, level5, level4; level3 is reported unwalked.
    const auto refused =
        std::count_if(Items().reports.begin(), Items().reports.end(),
                      [](const ItemReport& r) { return r.virus == "not scanned: nesting limit"; });
    EXPECT_EQ(refused, 1);
    for (const auto& report : Items().reports) {
        EXPECT_EQ(report.result, report.virus.empty() ? std::int32_t{OXA_SCAN_CLEAN}
                                                      : std::int32_t{OXA_ITEM_NOT_SCANNED});
    }
    EXPECT_EQ(outcome.result.ObjectsScanned, 4);
    EXPECT_TRUE(TempFolderFiles().empty());
}

TEST_F(ArchiveWalk, EncipheredItemsAreReportedAndTheWalkGoesOn) {
    scratch_.File("secret1.txt", "first secret\n");
    scratch_.File("secret2.txt", "second secret\n");
    scratch_.File("plain.txt", "nothing to hide\n");
    scratch_.Run(
        {"7z", "a", "-bd", "-psecret", "-ms=off", "mixed.7z", "secret1.txt", "secret2.txt"});
    scratch_.Run({"7z", "a", "-bd", "-ms=off", "mixed.7z", "plain.txt"});
    Session session(DistFolder(), scratch_.Bases());
    session.Scan(scratch_.path() + "/mixed.7z", EveryContainer(false));
    std::vector<std::string> refused, scanned;
    for (const auto& report : Items().reports)
        (report.virus.empty() ? scanned : refused).push_back(report.name);
    EXPECT_EQ(refused.size(), 2u);
    for (const auto& report : Items().reports) {
        if (report.virus.empty()) continue;
        EXPECT_EQ(report.result, OXA_ITEM_NOT_SCANNED);
        EXPECT_EQ(report.virus, "not scanned: enciphered");
    }
    EXPECT_EQ(scanned, std::vector<std::string>{scratch_.path() + "/mixed.7zplain.txt"});
    EXPECT_TRUE(TempFolderFiles().empty());
}

// A damaged item and a cut stream are scanned as far as they decoded and then reported
// damaged; neither leaves a file, whichever way the items came.
TEST_F(ArchiveWalk, DamagedItemsAreReportedAndLeaveNoFile) {
    scratch_.File("first.txt", std::string(4000, 'a'));
    scratch_.File("second.txt", "undamaged\n");
    // Stored (no compression), not solid: first.txt's bytes follow the 32-byte start header.
    scratch_.Run({"7z", "a", "-bd", "-mx=0", "-ms=off", "stored.7z", "first.txt", "second.txt"});
    scratch_.Run(
        {"sh", "-c", "printf 'X' | dd of=stored.7z bs=1 seek=100 conv=notrunc status=none"});
    scratch_.Run({"sh", "-c", "seq 1 30000 > big.txt && gzip -c big.txt | head -c 20000 > cut.gz"});
    const std::string stored = scratch_.path() + "/stored.7z";
    const std::string cut = scratch_.path() + "/cut.gz";
    Session session(DistFolder(), scratch_.Bases());
    session.Scan(stored, EveryContainer(false));
    session.Scan(cut, EveryContainer(false));
    std::vector<std::pair<std::string, std::string>> reports;
    for (const auto& report : Items().reports)
        reports.emplace_back(report.name, report.virus);
    EXPECT_EQ(reports,
              (std::vector<std::pair<std::string, std::string>>{
                  {stored + "first.txt", ""},
                  {stored + "first.txt", "damaged (check value): scanned as far as it decoded"},
                  {stored + "second.txt", ""},
                  {cut + "big.txt", ""},
                  {cut + "big.txt", "damaged: scanned as far as it decoded"},
              }));
    EXPECT_TRUE(TempFolderFiles().empty());
}

TEST_F(ArchiveWalk, ExecutableAppendedToAnExecutableIsFoundAndScanned) {
    const std::string clam = "/usr/share/clamav-testfiles/clam.exe";
    ASSERT_TRUE(fs::exists(clam));
    scratch_.Run({"sh", "-c", "cat " + clam + " " + clam + " > double.exe"});
    Session session(DistFolder(), scratch_.Bases());
    const std::string path = scratch_.path() + "/double.exe";
    const ScanOutcome outcome = session.Scan(path, EveryContainer(true));
    EXPECT_EQ(Names(), std::vector<std::string>{path + " < PE-file 1 > "});
    EXPECT_EQ(outcome.result.ObjectsScanned, 2);
    EXPECT_EQ(outcome.result.ContainerScanned, 1);
}

TEST_F(ArchiveWalk, ASingleExecutableHasNoEmbeddedItems) {
    Session session(DistFolder(), scratch_.Bases());
    const ScanOutcome outcome =
        session.Scan("/usr/share/clamav-testfiles/clam.exe", EveryContainer(true));
    EXPECT_TRUE(Items().reports.empty());
    EXPECT_EQ(outcome.result.ContainerScanned, 0);
}

} // namespace
} // namespace oxa::engine::test
