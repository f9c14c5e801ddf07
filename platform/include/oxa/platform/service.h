// Services: query, stop and list the services of the machine. One interface, two back ends:
// systemd (through systemctl) where systemd runs, and a folder of service descriptions for
// tests and machines without a service manager.
#pragma once

#include "oxa/platform/error.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace oxa::platform {

// The values are the classic service-manager state codes, which callers compare against.
enum class ServiceState : std::int32_t {
    Stopped = 1,
    StartPending = 2,
    StopPending = 3,
    Running = 4,
};

struct ServiceStatus {
    ServiceState state = ServiceState::Stopped;
    std::uint32_t checkpoint = 0;         // grows while a pending operation makes progress
    std::chrono::milliseconds waitHint{}; // how long the service expects to need
};

struct ServiceEntry {
    std::string name;
    std::string program; // the program line as configured: possibly quoted, with arguments
};

class ServiceManager {
  public:
    virtual ~ServiceManager() = default;
    virtual Result<ServiceStatus> Query(const std::string& name) = 0;
    // Asks the service to stop and returns without waiting.
    virtual Status Stop(const std::string& name) = 0;
    // Services that are not stopped, with their program lines.
    virtual Result<std::vector<ServiceEntry>> ListActive() = 0;
};

// `systemctl` is the program run for every request (a test may name another).
std::unique_ptr<ServiceManager> MakeSystemdServiceManager(std::string systemctl = "systemctl");

// A folder holding, per service, "<name>.service" with a line "ExecStart=<program line>" and
// "<name>.state" with one line: "stopped", "running [pid]", "start-pending" or
// "stop-pending <checkpoint> <wait hint ms> [pid]". Stopping a running service with a pid
// sends that process SIGTERM; a pending or running service whose pid has ended reads as
// stopped.
std::unique_ptr<ServiceManager> MakeDirectoryServiceManager(std::string folder);

// $OXA_SERVICE_DIR selects the folder back end; else systemd where it runs; else none
// (nullptr: the machine has no services we can reach).
std::unique_ptr<ServiceManager> DefaultServiceManager();
bool SystemdRunning();

// Parsers of systemctl's output, exposed for tests.
// "{ path=/usr/sbin/cron ; argv[]=/usr/sbin/cron -f ; ... }" -> "/usr/sbin/cron".
std::string SystemdExecPath(std::string_view execStart);
// ActiveState (and SubState) -> state.
ServiceState SystemdState(std::string_view activeState);

} // namespace oxa::platform
