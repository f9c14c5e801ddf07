// Service control for freeing a file: query, stop with a bounded wait, and the list of
// running services with the program each one runs.
#pragma once

#include "oxa/client/limits.h"
#include "oxa/platform/service.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oxa::client {

// A service manager state code (1 stopped .. 4 running), or -1 when it cannot be read.
std::int32_t GetServiceState(platform::ServiceManager& services, const std::string& name);
bool IsServiceRunning(platform::ServiceManager& services, const std::string& name);
bool IsServiceStopped(platform::ServiceManager& services, const std::string& name);

struct ServiceWaitLimits {
    std::chrono::milliseconds eachWait = limits::kServiceEachWait;
    std::chrono::milliseconds minWait = limits::kServiceMinWait;
    std::chrono::milliseconds total = limits::kServiceTotalWait;
};

// Asks the service to stop and waits while it is stop-pending: each wait is its wait hint
// within [minWait, eachWait]; the wait ends when the state is read as stopped, a query
// fails, the checkpoint goes backwards or `total` has passed. true when the last state read
// is stopped.
bool StopServiceAndWait(platform::ServiceManager& services, const std::string& name,
                        const ServiceWaitLimits& limits = {});

// Running services, by name, with the program path of each (normalised below); same index.
struct ActiveServices {
    std::vector<std::string> names;
    std::vector<std::string> paths;
};
std::optional<ActiveServices> EnumActiveServices(platform::ServiceManager& services);

// The program path of a service's program line: quotation marks removed, arguments (from
// the first blank of the file-name part) cut; a path that names no file but does with
// ".exe" appended (a Windows-style line) gains ".exe".
std::string NormaliseProgramPath(std::string_view programLine);

} // namespace oxa::client
