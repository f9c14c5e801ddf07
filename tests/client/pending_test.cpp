// Deletion at the next boot: the list file, the hook, and the boot-time command oxa-pending
// run as a program.
#include "oxa/client/pending_hooks.h"
#include "oxa/platform/pending.h"
#include "oxa/platform/process_run.h"
#include "oxa/platform/text.h"
#include "test_support.h"

#include <fstream>
#include <functional>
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

TEST_F(Pending, ListKeepsAwkwardNamesAndTheFilesIdentity) {
    const std::string names[] = {"plain", "new\nline", "back\\slash", "tab\there",
                                 "\xff\xfe not utf-8"};
    auto list = platform::DefaultPendingStore();
    for (const auto& name : names) {
        ASSERT_TRUE(platform::ScheduleDeletion(*list, MakeFile(name), "boot-A").has_value());
    }
    const auto entries = List();
    ASSERT_EQ(entries.size(), std::size(names));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto state = platform::StateOf(files / names[i]);
        ASSERT_TRUE(state.has_value());
        EXPECT_EQ(entries[i].bootId, "boot-A");
        EXPECT_EQ(entries[i].path, files / names[i]);
        EXPECT_EQ(entries[i].identity, state->identity);
        EXPECT_EQ(entries[i].size, 7u);
        EXPECT_EQ(entries[i].modifiedNs, state->modifiedNs);
        // sha256sum of "content"
        EXPECT_EQ(entries[i].sha256,
                  "ed7002b439e9ac845f22357d822bac1444730fbdb6016d3ec9432297b9ec9f73");
    }
}

TEST_F(Pending, OnlyRegularFilesThatAreTheScannedOneAreScheduled) {
    auto list = platform::DefaultPendingStore();
    const std::string file = MakeFile("file.exe");
    test::fs::create_directory(files / "folder");
    test::fs::create_symlink(file, files / "link.exe");
    for (const std::string& path :
         {std::string(), files / "missing.exe", files / "folder", files / "link.exe"})
        EXPECT_FALSE(platform::ScheduleDeletion(*list, path, "boot-A").has_value()) << path;
    const auto scanned = platform::StateOf(file);
    ASSERT_TRUE(scanned.has_value());
    std::ofstream(file, std::ios::app) << "more";
    EXPECT_FALSE(platform::ScheduleDeletion(*list, file, "boot-A", &*scanned).has_value())
        << "changed since the scan";
    EXPECT_TRUE(List().empty());
}

TEST_F(Pending, RelativePathsAreMadeAbsolute) {
    const auto cwd = test::fs::current_path();
    MakeFile("rel.txt");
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

// What happens to the path between the scheduling and the boot; the recorded file must be the
// only thing ever deleted.
TEST_F(Pending, BootDeletesNothingButTheRecordedFile) {
    struct Case {
        const char* what;
        std::function<void(const std::string& doomed)> change;
        std::vector<std::string> survivors; // relative to the files folder
        const char* report;                 // expected in the command's output
    };
    namespace fs = test::fs;
    const std::vector<Case> cases = {
        {"unchanged", [](const std::string&) {}, {}, "deleted"},
        {"a clean file put back under the name",
         [&](const std::string& doomed) {
             fs::remove(doomed);
             std::ofstream(doomed) << "clean";
         },
         {"dir/doomed.exe"},
         "skipped"},
        {"the same bytes in a new file",
         [&](const std::string& doomed) {
             std::ofstream(files / "copy") << "content";
             fs::rename(files / "copy", doomed);
         },
         {"dir/doomed.exe"},
         "skipped"},
        {"the folder replaced by a symlink to where the file now is",
         [&](const std::string&) {
             fs::rename(files / "dir", files / "elsewhere");
             fs::create_directory_symlink(files / "elsewhere", files / "dir");
         },
         {"elsewhere/doomed.exe"},
         "skipped"},
        {"the folder replaced by a symlink to another folder",
         [&](const std::string&) {
             fs::rename(files / "dir", files / "moved");
             fs::create_directory(files / "other");
             std::ofstream(files / "other/doomed.exe") << "content";
             fs::create_directory_symlink(files / "other", files / "dir");
         },
         {"moved/doomed.exe", "other/doomed.exe"},
         "skipped"},
        {"the file renamed",
         [&](const std::string& doomed) { fs::rename(doomed, files / "dir/renamed.exe"); },
         {"dir/renamed.exe"},
         ""},
        {"the file changed in place",
         [&](const std::string& doomed) {
             std::ofstream(doomed, std::ios::in | std::ios::out) << "CONTENT";
         },
         {"dir/doomed.exe"},
         "skipped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(files.path());
        fs::create_directories(files / "dir");
        const std::string doomed = MakeFile("dir/doomed.exe");
        setenv("OXA_TEST_BOOT_ID", "boot-A", 1);
        ASSERT_TRUE(DeleteAtRebootHook(platform::Utf8ToUtf16(doomed)));
        c.change(doomed);
        auto run = RunCommand("boot-B");
        ASSERT_TRUE(run.has_value());
        EXPECT_EQ(run->exitCode, 0);
        for (const std::string& survivor : c.survivors)
            EXPECT_TRUE(fs::exists(files / survivor)) << survivor;
        if (c.survivors.empty()) {
            EXPECT_FALSE(fs::exists(doomed));
        }
        EXPECT_NE(run->out.find(c.report), std::string::npos) << run->out;
        EXPECT_TRUE(List().empty()) << "handled entries leave the list";
    }
}

TEST_F(Pending, EntriesWithoutIdentityAreNeverCarriedOut) {
    const std::string doomed = MakeFile("old-entry.exe");
    test::fs::create_directories(store / "nested/root");
    std::ofstream(store / "nested/root/pending-deletions") << "boot-A\t" << doomed << "\n";
    auto run = RunCommand("boot-B");
    ASSERT_TRUE(run.has_value());
    EXPECT_TRUE(test::fs::exists(doomed));
    EXPECT_NE(run->out.find("skipped"), std::string::npos) << run->out;
    EXPECT_TRUE(List().empty());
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
