#include "oxa/platform/process_run.h"

#include "oxa/platform/file.h"

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace oxa::platform {
namespace {

class SpawnActions {
  public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_;
};

int WaitExit(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

Result<ProgramOutput> RunProgram(const std::vector<std::string>& argv, std::size_t maxOutput) {
    if (argv.empty()) return std::unexpected(Error{EINVAL, "run: no program"});
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(LastError("pipe"));
    File readEnd(fds[0]);
    File writeEnd(fds[1]);

    SpawnActions actions;
    posix_spawn_file_actions_adddup2(actions.get(), writeEnd.fd(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], actions.get(), nullptr, args.data(), environ);
    if (rc != 0) {
        errno = rc;
        return std::unexpected(LastError("spawn " + argv[0]));
    }
    writeEnd = File();

    ProgramOutput output;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(readEnd.fd(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (output.out.size() + static_cast<std::size_t>(n) > maxOutput) {
            kill(pid, SIGKILL); // our own child, not yet reaped: the id cannot be reused
            WaitExit(pid);
            return std::unexpected(Error{E2BIG, argv[0] + ": output too large"});
        }
        output.out.append(buffer, static_cast<std::size_t>(n));
    }
    output.exitCode = WaitExit(pid);
    return output;
}

} // namespace oxa::platform
