#include "oxa/test/command.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace oxa::test {
namespace {

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

File Unlinked() {
    return File(std::tmpfile(), [](FILE* f) { return f == nullptr ? 0 : std::fclose(f); });
}

std::string ReadBack(FILE* file) {
    std::string text;
    if (file == nullptr) return text;
    std::rewind(file);
    char chunk[4096];
    while (const std::size_t n = std::fread(chunk, 1, sizeof chunk, file))
        text.append(chunk, n);
    return text;
}

// This process's environment with `added` laid over it, as "NAME=value" entries.
std::vector<std::string> Environment(const std::map<std::string, std::string>& added) {
    std::vector<std::string> entries;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        if (!added.contains(std::string(entry.substr(0, entry.find('=')))))
            entries.emplace_back(entry);
    }
    for (const auto& [name, value] : added)
        entries.push_back(name + "=" + value);
    return entries;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

class FileActions {
  public:
    FileActions() { ::posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_;
};

int Wait(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Spawns `command` with the standard streams the actions set up (stdin is /dev/null).
pid_t Spawn(const Command& command, FileActions& actions) {
    ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (!command.folder.empty())
        ::posix_spawn_file_actions_addchdir_np(actions.get(), command.folder.c_str());
    std::vector<std::string> args = command.argv;
    std::vector<std::string> environment = Environment(command.environment);
    const std::vector<char*> argv = Pointers(args), envp = Pointers(environment);
    pid_t pid = 0;
    if (args.empty() ||
        ::posix_spawnp(&pid, argv[0], actions.get(), nullptr, argv.data(), envp.data()) != 0)
        return -1;
    return pid;
}

} // namespace

CommandRun Run(const Command& command) {
    CommandRun run;
    const File out = Unlinked(), err = Unlinked();
    if (!out || !err) return run;
    FileActions actions;
    ::posix_spawn_file_actions_adddup2(actions.get(), ::fileno(out.get()), STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(
        actions.get(), ::fileno(command.errorsToOutput ? out.get() : err.get()), STDERR_FILENO);
    const pid_t pid = Spawn(command, actions);
    if (pid < 0) return run;
    run.status = Wait(pid);
    run.output = ReadBack(out.get());
    run.errors = ReadBack(err.get());
    return run;
}

int Start(const Command& command, const std::string& log) {
    FileActions actions;
    ::posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO,
                                       log.empty() ? "/dev/null" : log.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::posix_spawn_file_actions_adddup2(actions.get(), STDOUT_FILENO, STDERR_FILENO);
    return Spawn(command, actions);
}

CommandRun RunShell(std::string_view line, std::string_view folder) {
    return Run({.argv = {"sh", "-c", std::string(line)}, .folder = std::string(folder)});
}

std::string ShellQuote(std::string_view text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

ToolRun RunTool(std::vector<std::string> args) {
    return Run({.argv = std::move(args)});
}

bool HaveTool(const std::string& name) {
    return RunTool({"sh", "-c", "command -v \"$0\" >/dev/null", name}).status == 0;
}

} // namespace oxa::test
