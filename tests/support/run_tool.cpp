/*
 * Spawns a child with its standard output on a pipe, reads the pipe to its end, then reaps the
 * child. Reading comes before waiting because a child that fills the pipe would block and never
 * exit.
 */
#include "oxa/test/run_tool.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace oxa::test {

ToolRun RunTool(std::vector<std::string> args) {
    ToolRun run;
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return run;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    // This process's write end is closed by now; left open, it would keep the read below from ever
    // seeing the end.
    if (spawned == 0) {
        std::array<char, 4096> chunk;
        for (;;) {
            const ssize_t n = ::read(pipeEnds[0], chunk.data(), chunk.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            run.output.append(chunk.data(), static_cast<std::size_t>(n));
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ::close(pipeEnds[0]);
    return run;
}

bool HaveTool(const std::string& name) {
    // The name travels as $0, so the shell never parses it as code.
    return RunTool({"sh", "-c", "command -v \"$0\" >/dev/null", name}).status == 0;
}

} // namespace oxa::test
