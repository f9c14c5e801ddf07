// Service control: the bounded stop wait against a scripted service manager, the folder
// back end's states, program-line normalisation and the systemctl output parsers.
#include "oxa/client/services.h"
#include "test_support.h"

#include <deque>
#include <fstream>
#include <gtest/gtest.h>

namespace oxa::client {
namespace {

using platform::ServiceState;
using platform::ServiceStatus;
using test::TempFolder;

// Answers the scripted statuses in order and repeats the last one forever; an empty
// optional is a failed query.
class ScriptedServices final : public platform::ServiceManager {
  public:
    ScriptedServices(bool stopWorks, std::deque<std::optional<ServiceStatus>> script)
        : stopWorks_(stopWorks), script_(std::move(script)) {}

    platform::Result<ServiceStatus> Query(const std::string&) override {
        ++queries;
        auto status = script_.front();
        if (script_.size() > 1) script_.pop_front();
        if (!status) return std::unexpected(platform::Error{EIO, "query failed"});
        return *status;
    }
    platform::Status Stop(const std::string&) override {
        if (!stopWorks_) return std::unexpected(platform::Error{EALREADY, "not running"});
        return {};
    }
    platform::Result<std::vector<platform::ServiceEntry>> ListActive() override { return {}; }

    int queries = 0;

  private:
    bool stopWorks_;
    std::deque<std::optional<ServiceStatus>> script_;
};

ServiceStatus Pending(uint32_t checkpoint) {
    return {ServiceState::StopPending, checkpoint, std::chrono::milliseconds(1)};
}
const ServiceStatus kStopped{ServiceState::Stopped, 0, {}};

TEST(StopServiceAndWait, EndsOnEveryOutcome) {
    ServiceWaitLimits fast;
    fast.minWait = std::chrono::milliseconds(1);
    fast.eachWait = std::chrono::milliseconds(5);
    fast.total = std::chrono::milliseconds(200);
    const struct {
        const char* name;
        bool stopWorks;
        std::deque<std::optional<ServiceStatus>> script;
        bool stopped;
    } cases[] = {
        {"stops after progress", true, {Pending(1), Pending(2), Pending(3), kStopped}, true},
        {"stopped at once", true, {kStopped}, true},
        // The checkpoint never moves: only the total bound ends the wait.
        {"stuck in stop-pending", true, {Pending(4)}, false},
        {"checkpoint goes back", true, {Pending(5), Pending(2), kStopped}, false},
        {"query fails", true, {Pending(1), std::nullopt, kStopped}, false},
        {"stop refused, already stopped", false, {kStopped}, true},
        {"stop refused, running", false, {ServiceStatus{ServiceState::Running, 0, {}}}, false},
    };
    for (const auto& c : cases) {
        ScriptedServices services(c.stopWorks, c.script);
        EXPECT_EQ(StopServiceAndWait(services, "svc", fast), c.stopped) << c.name;
    }
}

TEST(StopServiceAndWait, HugeWaitHintIsCappedByTheTotal) {
    ServiceWaitLimits fast;
    fast.eachWait = std::chrono::hours(1);
    fast.total = std::chrono::milliseconds(50);
    ScriptedServices services(
        true, {ServiceStatus{ServiceState::StopPending, 1, std::chrono::hours(10)}});
    EXPECT_FALSE(StopServiceAndWait(services, "svc", fast));
    EXPECT_EQ(services.queries, 2); // the first status, and one after the capped wait
}

TEST(ServiceState, CodesAndFailure) {
    ScriptedServices running(true, {ServiceStatus{ServiceState::Running, 0, {}}});
    EXPECT_EQ(GetServiceState(running, "svc"), 4);
    EXPECT_TRUE(IsServiceRunning(running, "svc"));
    EXPECT_FALSE(IsServiceStopped(running, "svc"));
    ScriptedServices failing(true, {std::nullopt});
    EXPECT_EQ(GetServiceState(failing, "svc"), -1);
    EXPECT_FALSE(IsServiceRunning(failing, "svc"));
    EXPECT_FALSE(IsServiceStopped(failing, "svc"));
}

TEST(NormaliseProgramPath, QuotesArgumentsAndExtension) {
    TempFolder folder;
    const std::string spaced = folder / "my tools";
    test::fs::create_directories(spaced);
    std::ofstream(spaced + "/agent.exe") << "x";
    std::ofstream(folder / "plain") << "x";
    const struct {
        std::string line;
        std::string path;
    } cases[] = {
        {"\"" + spaced + "/agent.exe\" -service -x", spaced + "/agent.exe"},
        {folder / "plain --flag", folder / "plain"},
        {folder / "plain", folder / "plain"},                // exists as written: nothing appended
        {"\"" + spaced + "/agent\"", spaced + "/agent.exe"}, // Windows-style line
        {"/nowhere/prog -a", "/nowhere/prog"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NormaliseProgramPath(c.line), c.path) << c.line;
}

class DirectoryServices : public ::testing::Test {
  protected:
    void Write(const std::string& name, const std::string& program, const std::string& state) {
        std::ofstream(folder / (name + ".service")) << "ExecStart=" << program << "\n";
        std::ofstream(folder / (name + ".state")) << state << "\n";
    }
    TempFolder folder;
    std::unique_ptr<platform::ServiceManager> manager =
        platform::MakeDirectoryServiceManager(folder.path());
};

TEST_F(DirectoryServices, ListsTheServicesThatRun) {
    Write("b-running", "/usr/bin/b -x", "running");
    Write("a-pending", "/usr/bin/a", "start-pending");
    Write("c-stopped", "/usr/bin/c", "stopped");
    auto active = manager->ListActive();
    ASSERT_TRUE(active.has_value());
    ASSERT_EQ(active->size(), 2u);
    EXPECT_EQ((*active)[0].name, "a-pending");
    EXPECT_EQ((*active)[1].name, "b-running");
    EXPECT_EQ((*active)[1].program, "/usr/bin/b -x");

    auto running = EnumActiveServices(*manager); // only the running one
    ASSERT_TRUE(running.has_value());
    EXPECT_EQ(running->names, std::vector<std::string>{"b-running"});
    EXPECT_EQ(running->paths, std::vector<std::string>{"/usr/bin/b"});
}

TEST_F(DirectoryServices, AServiceWhoseProcessEndedReadsAsStopped) {
    test::Child child({"/bin/true"});
    child.Reap();
    Write("gone", "/bin/true", "running " + std::to_string(child.pid()));
    EXPECT_TRUE(IsServiceStopped(*manager, "gone"));
}

TEST_F(DirectoryServices, StopSignalsTheProcessAndWaits) {
    test::Child child({"/bin/sleep", "1000"});
    Write("sleeper", "/bin/sleep 1000", "running " + std::to_string(child.pid()));
    EXPECT_TRUE(StopServiceAndWait(*manager, "sleeper"));
    EXPECT_TRUE(WIFSIGNALED(child.Reap()));
}

TEST_F(DirectoryServices, BadStatesAndMissingServices) {
    Write("odd", "/bin/true", "dancing");
    EXPECT_EQ(GetServiceState(*manager, "odd"), -1);
    EXPECT_EQ(GetServiceState(*manager, "absent"), -1);
    Write("short", "/bin/true", "stop-pending 3");
    EXPECT_EQ(GetServiceState(*manager, "short"), -1);
    Write("pending", "/bin/true", "stop-pending 3 100");
    EXPECT_EQ(GetServiceState(*manager, "pending"), 3);
}

TEST(Systemd, ParsesShowOutput) {
    EXPECT_EQ(platform::SystemdExecPath("{ path=/usr/sbin/cron ; argv[]=/usr/sbin/cron -f ; "
                                        "ignore_errors=no ; start_time=[n/a] }"),
              "/usr/sbin/cron");
    EXPECT_EQ(platform::SystemdExecPath(""), "");
    EXPECT_EQ(platform::SystemdState("active"), ServiceState::Running);
    EXPECT_EQ(platform::SystemdState("deactivating"), ServiceState::StopPending);
    EXPECT_EQ(platform::SystemdState("activating"), ServiceState::StartPending);
    EXPECT_EQ(platform::SystemdState("failed"), ServiceState::Stopped);
    EXPECT_EQ(platform::SystemdState("inactive"), ServiceState::Stopped);
}

} // namespace
} // namespace oxa::client

namespace oxa::client {
namespace {

// The systemd back end driven through a stand-in systemctl that answers canned output.
TEST(Systemd, BackEndThroughSystemctl) {
    TempFolder folder;
    const std::string systemctl = folder / "systemctl";
    std::ofstream(systemctl)
        << "#!/bin/sh\n"
           "case \"$1\" in\n"
           "list-units) printf 'cron.service loaded active running Jobs\\n"
           "ssh.service loaded active running SSH\\n' ;;\n"
           "show) if [ \"$2\" = --property=ActiveState ]; then echo ActiveState=deactivating;\n"
           "  else printf 'Id=cron.service\\nExecStart={ path=/usr/sbin/cron ; "
           "argv[]=/usr/sbin/cron -f ; }\\n\\n"
           "Id=ssh.service\\nExecStart={ path=/usr/sbin/sshd ; argv[]=/usr/sbin/sshd -D ; }\\n'; "
           "fi ;;\n"
           "stop) echo \"$@\" > \"$(dirname \"$0\")/stop-request\" ;;\n"
           "*) exit 1 ;;\n"
           "esac\n";
    test::fs::permissions(systemctl, test::fs::perms::owner_all);
    auto manager = platform::MakeSystemdServiceManager(systemctl);

    auto active = manager->ListActive();
    ASSERT_TRUE(active.has_value());
    ASSERT_EQ(active->size(), 2u);
    EXPECT_EQ((*active)[0].name, "cron.service");
    EXPECT_EQ((*active)[0].program, "/usr/sbin/cron");
    EXPECT_EQ((*active)[1].program, "/usr/sbin/sshd");
    EXPECT_EQ(GetServiceState(*manager, "cron.service"), 3);
    ASSERT_TRUE(manager->Stop("cron.service").has_value());
    std::ifstream request(folder / "stop-request");
    std::string line;
    std::getline(request, line);
    EXPECT_EQ(line, "stop --no-block -- cron.service");
}

} // namespace
} // namespace oxa::client
