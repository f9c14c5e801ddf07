// Deletion at the next boot: the list file, the hook, and the boot-time command oxa-pending
// run as a program.
#include "oxa/client/pending_hooks.h"
#include "oxa/platform/pending.h"
#include "oxa/platform/process_run.h"
#include "oxa/platform/text.h"
#include "test_support.h"

#include <fstream>
#include <gtest/gtest.h>

namespace oxa::client {
namespace {

using platform::PendingDeletion;
using test::TempFolder;

class Pending : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("OXA_REGISTRY_ROOT", (store / "nested/root").c_str(), 1);
        setenv("OXA_TEST_BOOT_ID", "boot-A", 1);
    }
    void TearDown() override {
        unsetenv("OXA_REGISTRY_ROOT");
        unsetenv("OXA_TEST_BOOT_ID");
    }
    std::string MakeFile(const std::string& name) {
        const std::string path = files / name;
        std::ofstream(path) << "content";
        return path;
    }
    std::vector<PendingDeletion> List() {
        auto entries = platform::DefaultPendingStore()->Read();
        EXPECT_TRUE(entries.has_value());
        return entries ? *entries : std::vector<PendingDeletion>{};
    }
    platform::Result<platform::ProgramOutput> RunCommand(const char* bootId) {
        setenv("OXA_TEST_BOOT_ID", bootId, 1);
        return platform::RunProgram({std::string(OXA_DIST_DIR) + "/oxa-pending"});
    }
    TempFolder store;
    TempFolder files;
};

TEST_F(Pending, ListKeepsAwkwardNamesIntact) {
    const std::string names[] = {"plain", "new\nline", "back\\slash", "tab\there",
                                 "\xff\xfe not utf-8"};
    auto list = platform::DefaultPendingStore();
    for (const auto& name : names) {
        ASSERT_TRUE(platform::ScheduleDeletion(*list, files / name, "boot-A").has_value());
    }
    const auto entries = List();
    ASSERT_EQ(entries.size(), std::size(names));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i], (PendingDeletion{"boot-A", files / names[i]}));
    }
    EXPECT_FALSE(platform::ScheduleDeletion(*list, "", "boot-A").has_value());
}

TEST_F(Pending, RelativePathsAreMadeAbsolute) {
    const auto cwd = test::fs::current_path();
    test::fs::current_path(files.path());
    auto list = platform::DefaultPendingStore();
    const bool added = platform::ScheduleDeletion(*list, "rel.txt", "boot-A").has_value();
    test::fs::current_path(cwd);
    ASSERT_TRUE(added);
    EXPECT_EQ(List().at(0).path, files / "rel.txt");
}

TEST_F(Pending, CommandDeletesScheduledFilesAfterTheBoot) {
    const std::string doomed = MakeFile("doomed \xd1\x84.exe");
    const std::string kept = MakeFile("kept.exe");
    EXPECT_TRUE(DeleteAtRebootHook(platform::Utf8ToUtf16(doomed)));
    EXPECT_FALSE(QuarantineHook(platform::Utf8ToUtf16(kept)));
    ASSERT_EQ(List().size(), 1u);

    // Still the boot that scheduled it: nothing happens yet.
    auto sameBoot = RunCommand("boot-A");
    ASSERT_TRUE(sameBoot.has_value());
    EXPECT_EQ(sameBoot->exitCode, 0);
    EXPECT_TRUE(test::fs::exists(doomed));
    EXPECT_EQ(List().size(), 1u);

    auto nextBoot = RunCommand("boot-B");
    ASSERT_TRUE(nextBoot.has_value());
    EXPECT_EQ(nextBoot->exitCode, 0);
    EXPECT_FALSE(test::fs::exists(doomed));
    EXPECT_TRUE(test::fs::exists(kept));
    EXPECT_TRUE(List().empty());
    EXPECT_NE(nextBoot->out.find("deleted"), std::string::npos);
}

TEST_F(Pending, FailedDeletionsStayForTheNextBoot) {
    // A folder that is not empty cannot be deleted, whatever the caller's rights.
    const std::string full = files / "full";
    test::fs::create_directories(full);
    std::ofstream(full + "/file") << "x";
    const std::string gone = files / "already-gone";
    auto list = platform::DefaultPendingStore();
    ASSERT_TRUE(platform::ScheduleDeletion(*list, full, "boot-A").has_value());
    ASSERT_TRUE(platform::ScheduleDeletion(*list, gone, "boot-A").has_value());

    auto run = RunCommand("boot-B");
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->exitCode, 1);
    EXPECT_TRUE(test::fs::exists(full + "/file"));
    EXPECT_EQ(List(), (std::vector<PendingDeletion>{{"boot-A", full}}));
}

TEST_F(Pending, ShippedUnitRunsTheShippedCommand) {
    std::ifstream unit(std::string(OXA_DIST_DIR) + "/oxa-pending.service");
    ASSERT_TRUE(unit.good());
    std::string line;
    std::string execStart;
    while (std::getline(unit, line)) {
        if (line.starts_with("ExecStart=")) execStart = line.substr(10);
    }
    EXPECT_EQ(execStart, std::string(OXA_DIST_DIR) + "/oxa-pending");
    EXPECT_EQ(access(execStart.c_str(), X_OK), 0);
}

} // namespace
} // namespace oxa::client
