// Shared helpers of the client tests: a temporary folder, child processes started from a
// copy of a real program, and waits that poll with a generous limit.
#pragma once

#include "oxa/platform/process.h"
#include "oxa/test/scratch_folder.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace oxa::test {

namespace fs = std::filesystem;

using TempFolder = ScratchFolder;

// Polls `done` every 10 ms for up to 20 s (a limit only a hang reaches).
inline bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 2000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// A child process; killed and reaped on destruction unless it was reaped already.
class Child {
  public:
    // A child in a new session is ended with its whole process group.
    explicit Child(const std::vector<std::string>& argv, bool newSession = false)
        : newSession_(newSession) {
        std::vector<char*> args;
        for (const auto& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        if (newSession) posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
        if (posix_spawn(&pid_, args[0], nullptr, &attr, args.data(), environ) != 0) pid_ = 0;
        posix_spawnattr_destroy(&attr);
    }
    ~Child() {
        if (pid_ <= 0 || reaped_) return;
        // Our unreaped child: the id cannot have been reused.
        kill(newSession_ ? -pid_ : pid_, SIGKILL);
        Reap();
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // The exit status once the child has ended, or -1 while it runs.
    int Reap() {
        if (!reaped_) {
            waitpid(pid_, &status_, 0);
            reaped_ = true;
        }
        return status_;
    }

  private:
    bool newSession_;
    pid_t pid_ = 0;
    bool reaped_ = false;
    int status_ = -1;
};

// Until the process runs the image (a spawned child runs ours until its exec).
inline bool WaitRunning(pid_t pid, const platform::FileIdentity& image) {
    return WaitFor([&] {
        for (const pid_t running : platform::ProcessesRunning(image)) {
            if (running == pid) return true;
        }
        return false;
    });
}

// A copy of /bin/sleep in `folder`, named `name`.
inline std::string CopySleep(const TempFolder& folder, const std::string& name = "holder") {
    const std::string copy = folder / name;
    fs::copy_file("/bin/sleep", copy);
    fs::permissions(copy, fs::perms::owner_all);
    return copy;
}

} // namespace oxa::test
