#include "oxa/platform/process.h"

#include <cerrno>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace oxa::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Through syscall(): the C library's declarations lack C linkage in C++ on some systems.
int PidfdOpen(pid_t pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0u));
}
int PidfdSendSignal(int pidfd, int signal) {
    return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0u));
}

Result<File> OpenPidFd(pid_t pid) {
    const int fd = PidfdOpen(pid);
    if (fd < 0) return std::unexpected(LastError("pidfd_open " + std::to_string(pid)));
    return File(fd);
}

// A pidfd turns readable when its process ends; waits up to `limit`.
bool WaitEnded(const File& pidfd, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd entry{pidfd.fd(), POLLIN, 0};
        const int ready = poll(&entry, 1, static_cast<int>(std::max<long>(left.count(), 0)));
        if (ready > 0) return true;
        if (ready == 0 || errno != EINTR) return false;
    }
}

bool ImageIs(pid_t pid, const FileIdentity& image) {
    struct stat st {};
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    if (stat(link.c_str(), &st) != 0) return false;
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev),
                        static_cast<std::uint64_t>(st.st_ino)} == image;
}

} // namespace

bool ProcessEnded(pid_t pid) {
    auto pidfd = OpenPidFd(pid);
    return !pidfd || WaitEnded(*pidfd, std::chrono::milliseconds(0));
}

Status SignalProcess(pid_t pid, int signal) {
    if (pid == getpid()) return std::unexpected(Error{EPERM, "signal: the calling process"});
    auto pidfd = OpenPidFd(pid);
    if (!pidfd) return std::unexpected(pidfd.error());
    if (PidfdSendSignal(pidfd->fd(), signal) != 0) {
        return std::unexpected(LastError("pidfd_send_signal " + std::to_string(pid)));
    }
    return {};
}

Result<TerminateOutcome> TerminateProcess(pid_t pid, const FileIdentity& image,
                                          const TerminateLimits& limits) {
    if (pid == getpid()) return TerminateOutcome::Refused;
    auto pidfd = OpenPidFd(pid);
    if (!pidfd) {
        if (pidfd.error().code == ESRCH) return TerminateOutcome::Gone;
        return std::unexpected(pidfd.error());
    }
    // The pidfd pins the process: when the image still matches now, the id was not reused
    // between the caller's listing and here, and the signals below reach this process.
    if (!ImageIs(pid, image) || WaitEnded(*pidfd, std::chrono::milliseconds(0))) {
        return TerminateOutcome::Gone;
    }
    for (const auto& [signal, wait] :
         {std::pair{SIGTERM, limits.termWait}, std::pair{SIGKILL, limits.killWait}}) {
        if (PidfdSendSignal(pidfd->fd(), signal) != 0) {
            if (errno == ESRCH) return TerminateOutcome::Ended;
            return std::unexpected(LastError("pidfd_send_signal " + std::to_string(pid)));
        }
        if (WaitEnded(*pidfd, wait)) return TerminateOutcome::Ended;
    }
    return TerminateOutcome::StillRunning;
}

} // namespace oxa::platform
