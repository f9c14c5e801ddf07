/*
 * Queries and stops services through a ServiceManager and lists the running ones with their
 * program paths. The state tests all go through one query helper, so a failed query reads as
 * neither running nor stopped. Stopping polls until the service reports Stopped, the query fails,
 * progress goes backwards or the total limit runs out. Nothing is cached between calls.
 */
#include "oxa/client/services.h"

#include "oxa/platform/file.h"

#include <algorithm>
#include <thread>

namespace oxa::client {

using Clock = std::chrono::steady_clock;
using platform::ServiceState;

std::int32_t GetServiceState(platform::ServiceManager& services, const std::string& name) {
    auto status = services.Query(name);
    return status ? static_cast<std::int32_t>(status->state) : -1;
}

bool IsServiceRunning(platform::ServiceManager& services, const std::string& name) {
    return GetServiceState(services, name) == static_cast<std::int32_t>(ServiceState::Running);
}

bool IsServiceStopped(platform::ServiceManager& services, const std::string& name) {
    return GetServiceState(services, name) == static_cast<std::int32_t>(ServiceState::Stopped);
}

bool StopServiceAndWait(platform::ServiceManager& services, const std::string& name,
                        const ServiceWaitLimits& limits) {
    // A refused stop still counts as success when the service is already stopped.
    if (!services.Stop(name)) return IsServiceStopped(services, name);
    auto status = services.Query(name);
    if (!status) return false;
    const auto deadline = Clock::now() + limits.total;
    while (status->state != ServiceState::Stopped) {
        const auto now = Clock::now();
        if (now >= deadline) break;
        const std::uint32_t checkpoint = status->checkpoint;
        // The service's own hint sets the pause within the limits: a hint of 0 becomes minWait.
        // std::clamp needs minWait <= eachWait.
        const auto wait = std::clamp(status->waitHint, limits.minWait, limits.eachWait);
        std::this_thread::sleep_until(std::min<Clock::time_point>(now + wait, deadline));
        status = services.Query(name);
        // A falling checkpoint ends the wait but not the verdict: the return still accepts a
        // service that has just reached Stopped.
        if (!status || status->checkpoint < checkpoint) break;
    }
    return status && status->state == ServiceState::Stopped;
}

std::optional<ActiveServices> EnumActiveServices(platform::ServiceManager& services) {
    auto entries = services.ListActive();
    if (!entries) return std::nullopt;
    ActiveServices active;
    for (const auto& entry : *entries) {
        if (!IsServiceRunning(services, entry.name)) continue;
        active.names.push_back(entry.name);
        active.paths.push_back(NormaliseProgramPath(entry.program));
    }
    return active;
}

namespace {

bool IsFile(const std::string& path) {
    return platform::FileExists(path);
}

} // namespace

// Drops the quotes, then cuts at the first blank after the last separator, so blanks in folder
// names survive: `"C:\Program Files\App\svc.exe" -k` becomes `C:\Program Files\App\svc.exe`.
std::string NormaliseProgramPath(std::string_view programLine) {
    std::string path;
    std::copy_if(programLine.begin(), programLine.end(), std::back_inserter(path),
                 [](char c) { return c != '"'; });
    const auto separator = path.find_last_of("/\\");
    const auto nameStart = separator == std::string::npos ? 0 : separator + 1;
    if (const auto blank = path.find(' ', nameStart); blank != std::string::npos) {
        path.resize(blank);
    }
    if (!path.empty() && !IsFile(path) && IsFile(path + ".exe")) path += ".exe";
    return path;
}

} // namespace oxa::client
