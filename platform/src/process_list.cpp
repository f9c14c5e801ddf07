#include "folder_listing.h"
#include "oxa/platform/process.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace oxa::platform {
namespace {

std::optional<pid_t> ParsePid(std::string_view name) {
    pid_t pid = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (ec != std::errc{} || end != name.data() + name.size() || pid <= 0) return std::nullopt;
    return pid;
}

std::vector<pid_t> AllPids() {
    std::vector<pid_t> pids;
    const auto proc = ListFolder("/proc", false);
    if (!proc) return pids;
    for (const auto& entry : proc->entries) {
        if (const auto pid = ParsePid(entry.name)) pids.push_back(*pid);
    }
    std::sort(pids.begin(), pids.end());
    return pids;
}

std::string ExeLink(pid_t pid) {
    return "/proc/" + std::to_string(pid) + "/exe";
}

// readlink without a length limit: the buffer grows until the target fits.
std::optional<std::string> ReadLink(const std::string& link) {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t n = readlink(link.c_str(), target.data(), target.size());
        if (n < 0) return std::nullopt;
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

std::optional<FileIdentity> StatIdentity(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev),
                        static_cast<std::uint64_t>(st.st_ino)};
}

} // namespace

Result<FileIdentity> ImageIdentity(const std::string& path) {
    if (auto identity = StatIdentity(path)) return *identity;
    return std::unexpected(LastError("stat " + path));
}

std::vector<ProcessImage> ListProcessImages() {
    std::vector<ProcessImage> images;
    for (const pid_t pid : AllPids()) {
        const std::string link = ExeLink(pid);
        auto path = ReadLink(link);
        if (!path || path->empty()) continue;
        // The image as the process sees it, and the file now at its path: they differ when
        // the image was deleted or replaced, and then the path names no image to scan.
        const auto running = StatIdentity(link);
        const auto onDisk = StatIdentity(*path);
        if (!running || !onDisk || *running != *onDisk) continue;
        images.push_back(ProcessImage{std::move(*path), pid, *running});
    }
    return images;
}

std::vector<pid_t> ProcessesRunning(const FileIdentity& image) {
    std::vector<pid_t> pids;
    for (const pid_t pid : AllPids()) {
        const auto running = StatIdentity(ExeLink(pid));
        if (running && *running == image) pids.push_back(pid);
    }
    return pids;
}

} // namespace oxa::platform
