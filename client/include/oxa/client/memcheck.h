// Freeing a file from the processes and services that run it, and listing the images of
// the running processes for the memory scan.
#pragma once

#include "oxa/client/limits.h"
#include "oxa/client/services.h"
#include "oxa/platform/process.h"
#include "oxa/platform/service.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace oxa::client {

struct TProcessImage {
    std::string Path;     // the image file's full path
    std::string Reserved; // always empty
    std::uint32_t PID = 0;
};

// Every running process whose image file exists, in the order of the process ids.
std::vector<TProcessImage> ListProcessImages();

struct FreeOptions {
    platform::TerminateLimits terminate{limits::kTermWait, limits::kKillWait};
    std::chrono::milliseconds processSettle = limits::kProcessSettle;
    std::chrono::milliseconds serviceSettle = limits::kServiceSettle;
    ServiceWaitLimits serviceWait;
    // The service fallback; none when null.
    platform::ServiceManager* services = nullptr;
    // How the settle delays are spent; tests replace it.
    std::function<void(std::chrono::milliseconds)> sleep;
};

// Ends the processes whose image is the file (never the calling process), looks again and,
// while some process still runs it (one that was restarted, or the caller itself), stops the
// first running service whose program is the file. true only when something ran the file
// and a final look finds no process running it.
bool KillFileProcesses(const std::string& path, const FreeOptions& options = {});
bool KillFileProcesses(std::u16string_view fileName, const FreeOptions& options = {});

} // namespace oxa::client
