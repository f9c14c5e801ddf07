// Running processes: their image files from /proc/<pid>/exe, matched by (st_dev, st_ino),
// and ending them through a pidfd. The calling process is never ended.
#pragma once

#include "oxa/platform/error.h"
#include "oxa/platform/file.h"

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace oxa::platform {

struct ProcessImage {
    std::string path; // the image file's full path, as /proc/<pid>/exe names it
    pid_t pid = 0;
    FileIdentity identity; // of the image file
};

// The identity of the file a path names, symlinks followed (as the kernel does for an image).
Result<FileIdentity> ImageIdentity(const std::string& path);

// Every process whose image file still exists at the path it was started from, in the order
// of the process ids. Processes that cannot be inspected (other users', kernel threads,
// processes that ended meanwhile, images deleted or replaced) are left out.
std::vector<ProcessImage> ListProcessImages();

// The ids of the processes whose image is the file with `image`, the calling process
// included; deleted or replaced images count too, since such a process still holds the file.
std::vector<pid_t> ProcessesRunning(const FileIdentity& image);

struct TerminateLimits {
    std::chrono::milliseconds termWait{2000}; // after SIGTERM, before SIGKILL
    std::chrono::milliseconds killWait{2000}; // after SIGKILL
};

enum class TerminateOutcome {
    Ended,        // the process ended after our signal
    Gone,         // it had ended already, or its id now names a process with another image
    Refused,      // the calling process: never ended
    StillRunning, // it outlived both signals and waits
};

// Ends process `pid` when its image is still `image`: SIGTERM, then SIGKILL after
// `limits.termWait`. The check and the signals go through one pidfd, so a process id that
// was reused meanwhile is never signalled.
Result<TerminateOutcome> TerminateProcess(pid_t pid, const FileIdentity& image,
                                          const TerminateLimits& limits = {});

// Sends `signal` to `pid` through a pidfd, without waiting (never to the calling process).
Status SignalProcess(pid_t pid, int signal);

// True when the process has ended (or never existed); a zombie counts as ended.
bool ProcessEnded(pid_t pid);

} // namespace oxa::platform
