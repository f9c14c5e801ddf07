// Freeing a file from the processes and services that run it, with copies of /bin/sleep run
// from a temporary folder; `fuser` (psmisc) confirms from outside that nothing runs it.
#include "oxa/client/memcheck.h"
#include "oxa/platform/process_run.h"
#include "oxa/platform/service.h"
#include "oxa/platform/text.h"
#include "test_support.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>

namespace oxa::client {
namespace {

using test::Child;
using test::TempFolder;

// fuser exits 0 when some process uses the file.
bool FuserSeesHolder(const std::string& path) {
    auto out = platform::RunProgram({"fuser", path});
    EXPECT_TRUE(out.has_value());
    return out && out->exitCode == 0;
}

// Restarts the program whenever it ends; on SIGTERM ends its whole session and waits for it,
// like a service manager stopping a service.
constexpr const char* kSupervisor = "trap 'trap \"\" TERM; kill -TERM 0; wait; exit 0' TERM\n"
                                    "while :; do \"$0\" 1000 & wait $!; done\n";

FreeOptions FastOptions() {
    FreeOptions options;
    options.terminate = {std::chrono::milliseconds(2000), std::chrono::milliseconds(2000)};
    options.processSettle = std::chrono::milliseconds(1);
    options.serviceSettle = std::chrono::milliseconds(1);
    options.serviceWait.total = std::chrono::milliseconds(10000);
    return options;
}

TEST(ListProcessImages, ListsARunningCopyWithItsId) {
    TempFolder folder;
    const std::string copy = test::CopySleep(folder);
    Child child({copy, "1000"});
    const auto image = platform::ImageIdentity(copy);
    ASSERT_TRUE(image.has_value());
    ASSERT_TRUE(test::WaitRunning(child.pid(), *image));

    const auto images = ListProcessImages();
    const auto entry = std::find_if(images.begin(), images.end(), [&](const auto& i) {
        return i.PID == static_cast<uint32_t>(child.pid());
    });
    ASSERT_NE(entry, images.end());
    EXPECT_EQ(entry->Path, copy);
    EXPECT_TRUE(entry->Reserved.empty());
    EXPECT_TRUE(std::is_sorted(images.begin(), images.end(),
                               [](const auto& a, const auto& b) { return a.PID < b.PID; }));
}

TEST(ListProcessImages, LeavesOutADeletedImage) {
    TempFolder folder;
    const std::string copy = test::CopySleep(folder);
    Child child({copy, "1000"});
    const auto image = platform::ImageIdentity(copy);
    ASSERT_TRUE(image.has_value());
    ASSERT_TRUE(test::WaitRunning(child.pid(), *image));
    test::fs::remove(copy);

    for (const auto& entry : ListProcessImages()) {
        EXPECT_NE(entry.PID, static_cast<uint32_t>(child.pid())) << entry.Path;
    }
}

TEST(KillFileProcesses, EndsEveryProcessRunningTheFile) {
    TempFolder folder;
    const std::string copy = test::CopySleep(folder, "with blank");
    Child first({copy, "1000"});
    Child second({copy, "1000"});
    const auto image = platform::ImageIdentity(copy);
    ASSERT_TRUE(image.has_value());
    ASSERT_TRUE(test::WaitRunning(first.pid(), *image));
    ASSERT_TRUE(test::WaitRunning(second.pid(), *image));
    ASSERT_TRUE(FuserSeesHolder(copy));

    EXPECT_TRUE(KillFileProcesses(copy, FastOptions()));
    EXPECT_TRUE(WIFSIGNALED(first.Reap()));
    EXPECT_TRUE(WIFSIGNALED(second.Reap()));
    EXPECT_FALSE(FuserSeesHolder(copy));
}

TEST(KillFileProcesses, SigkillFollowsWhenSigtermIsIgnored) {
    TempFolder folder;
    const std::string copy = test::CopySleep(folder);
    // The shell ignores SIGTERM and execs the copy, which inherits the ignored signal.
    Child child({"/bin/sh", "-c", "trap '' TERM; exec \"$0\" 1000", copy});
    const auto image = platform::ImageIdentity(copy);
    ASSERT_TRUE(image.has_value());
    ASSERT_TRUE(test::WaitRunning(child.pid(), *image));

    FreeOptions options = FastOptions();
    options.terminate.termWait = std::chrono::milliseconds(50);
    EXPECT_TRUE(KillFileProcesses(copy, options));
    const int status = child.Reap();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

TEST(KillFileProcesses, AFileNothingRunsIsNotFreed) {
    TempFolder folder;
    const std::string copy = test::CopySleep(folder);
    EXPECT_FALSE(KillFileProcesses(copy, FastOptions()));
    EXPECT_FALSE(KillFileProcesses(folder / "missing", FastOptions()));
}

TEST(KillFileProcesses, WideNamesReachTheSameFile) {
    TempFolder folder;
    const std::string copy =
        test::CopySleep(folder, "\xd0\xbf\xd1\x80\xd0\xb8\xd0\xbc\xd0\xb5\xd1\x80");
    Child child({copy, "1000"});
    const auto image = platform::ImageIdentity(copy);
    ASSERT_TRUE(image.has_value());
    ASSERT_TRUE(test::WaitRunning(child.pid(), *image));
    const std::u16string wide = platform::Utf8ToUtf16(copy);
    EXPECT_TRUE(KillFileProcesses(std::u16string_view(wide), FastOptions()));
    EXPECT_FALSE(FuserSeesHolder(copy));
}

// A supervisor restarts the program at once: ending it does not free the file.
TEST(KillFileProcesses, RestartedProcessIsNotFreed) {
    TempFolder folder;
    const std::string copy = test::CopySleep(folder);
    const auto image = platform::ImageIdentity(copy);
    ASSERT_TRUE(image.has_value());
    Child supervisor({"/bin/bash", "-c", kSupervisor, copy}, true);
    ASSERT_TRUE(test::WaitFor([&] { return !platform::ProcessesRunning(*image).empty(); }));
    const auto original = platform::ProcessesRunning(*image);

    FreeOptions options = FastOptions();
    options.sleep = [&](std::chrono::milliseconds) {
        // Settle until the supervisor has restarted the program.
        test::WaitFor([&] {
            const auto now = platform::ProcessesRunning(*image);
            return !now.empty() && now != original;
        });
    };
    EXPECT_FALSE(KillFileProcesses(copy, options));
    EXPECT_TRUE(test::WaitFor([&] { return FuserSeesHolder(copy); })); // restarted again
}

class ServiceFallback : public ::testing::Test {
  protected:
    void WriteService(const std::string& name, const std::string& program,
                      const std::string& state) {
        std::ofstream(services / (name + ".service")) << "[Service]\nExecStart=" << program << "\n";
        std::ofstream(services / (name + ".state")) << state << "\n";
    }
    std::string ReadState(const std::string& name) {
        std::ifstream in(services / (name + ".state"));
        std::string word;
        in >> word;
        return word;
    }
    TempFolder folder;
    TempFolder services;
};

// The supervisor keeps restarting the program until its service is stopped.
TEST_F(ServiceFallback, StopsTheServiceRunningTheFile) {
    const std::string copy = test::CopySleep(folder, "daemon");
    const auto image = platform::ImageIdentity(copy);
    ASSERT_TRUE(image.has_value());
    Child supervisor({"/bin/bash", "-c", kSupervisor, copy}, true);
    ASSERT_TRUE(test::WaitFor([&] { return !platform::ProcessesRunning(*image).empty(); }));
    // An unrelated service first, and the file's own one written as a quoted line with
    // arguments.
    WriteService("another", "/bin/true", "running");
    WriteService("daemon", "\"" + copy + "\" --foreground 1000",
                 "running " + std::to_string(supervisor.pid()));
    auto manager = platform::MakeDirectoryServiceManager(services.path());

    const auto original = platform::ProcessesRunning(*image);
    FreeOptions options = FastOptions();
    options.services = manager.get();
    bool restarted = false;
    options.sleep = [&](std::chrono::milliseconds) {
        if (restarted) return;
        restarted = test::WaitFor([&] {
            const auto now = platform::ProcessesRunning(*image);
            return !now.empty() && now != original;
        });
    };
    EXPECT_TRUE(KillFileProcesses(copy, options));
    EXPECT_TRUE(restarted);
    EXPECT_EQ(ReadState("daemon"), "stopped");
    EXPECT_EQ(ReadState("another"), "running");
    EXPECT_FALSE(FuserSeesHolder(copy));
    EXPECT_TRUE(WIFEXITED(supervisor.Reap()));
}

TEST_F(ServiceFallback, AServiceForAnotherFileIsLeftRunning) {
    const std::string copy = test::CopySleep(folder, "target");
    const std::string other = test::CopySleep(folder, "other");
    Child child({other, "1000"});
    WriteService("other", other, "running " + std::to_string(child.pid()));
    auto manager = platform::MakeDirectoryServiceManager(services.path());
    FreeOptions options = FastOptions();
    options.services = manager.get();
    EXPECT_FALSE(KillFileProcesses(copy, options));
    EXPECT_EQ(ReadState("other"), "running");
}

} // namespace
} // namespace oxa::client
