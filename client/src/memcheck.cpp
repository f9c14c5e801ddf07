#include "oxa/client/memcheck.h"

#include "oxa/platform/text.h"

#include <thread>

namespace oxa::client {
namespace {

void Settle(const FreeOptions& options, std::chrono::milliseconds delay) {
    if (options.sleep) {
        options.sleep(delay);
    } else {
        std::this_thread::sleep_for(delay);
    }
}

// One pass: signals every process running the image; answers whether any ran it.
bool EndHolders(const platform::FileIdentity& image, const FreeOptions& options) {
    const auto holders = platform::ProcessesRunning(image);
    for (const pid_t pid : holders) {
        (void)platform::TerminateProcess(pid, image, options.terminate);
    }
    return !holders.empty();
}

bool Held(const platform::FileIdentity& image) {
    return !platform::ProcessesRunning(image).empty();
}

// The first running service whose program is the image; stopped and waited for.
bool StopServiceRunning(const platform::FileIdentity& image, const FreeOptions& options,
                        bool& serviceFound) {
    if (!options.services) return false;
    const auto active = EnumActiveServices(*options.services);
    if (!active) return false;
    for (std::size_t i = 0; i < active->paths.size(); ++i) {
        const auto identity = platform::ImageIdentity(active->paths[i]);
        if (!identity || *identity != image) continue;
        serviceFound = true;
        const auto& name = active->names[i];
        StopServiceAndWait(*options.services, name, options.serviceWait);
        Settle(options, options.serviceSettle);
        return IsServiceStopped(*options.services, name);
    }
    return false;
}

} // namespace

std::vector<TProcessImage> ListProcessImages() {
    std::vector<TProcessImage> images;
    for (auto& image : platform::ListProcessImages()) {
        images.push_back({std::move(image.path), {}, static_cast<std::uint32_t>(image.pid)});
    }
    return images;
}

bool KillFileProcesses(const std::string& path, const FreeOptions& options) {
    const auto image = platform::ImageIdentity(path);
    if (!image) return false;
    bool found = EndHolders(*image, options);
    if (found) {
        Settle(options, options.processSettle);
        // A holder found now was restarted (or is the caller): the file is not free, even
        // though this pass ends it again, and the service fallback gets its turn.
        if (!EndHolders(*image, options)) return true;
    }
    bool serviceFound = false;
    const bool stopped = StopServiceRunning(*image, options, serviceFound);
    found = found || serviceFound;
    return found && stopped && !Held(*image);
}

bool KillFileProcesses(std::u16string_view fileName, const FreeOptions& options) {
    return KillFileProcesses(platform::Utf16ToUtf8(fileName), options);
}

} // namespace oxa::client
