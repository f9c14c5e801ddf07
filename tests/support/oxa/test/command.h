// Runs a program for a test and collects what it printed: by argument vector (no shell, so no
// quoting), with variables added to the environment and a working folder of its own. Standard
// input is /dev/null; standard output and error go to unlinked files rather than pipes, so that
// a program leaving a daemon behind that holds them open cannot hang the test.
//
//   const CommandRun run = Run({.argv = {"7z", "a", "x.7z", "x"}, .folder = scratch.path()});
//   ASSERT_EQ(run.status, 0) << run.errors;
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace oxa::test {

struct Command {
    std::vector<std::string> argv{};                  // argv[0] is looked up in PATH
    std::map<std::string, std::string> environment{}; // added to (or replacing) this process's
    std::string folder{};                             // working folder; empty: this process's
    bool errorsToOutput = false;                      // standard error into `output` (2>&1)
};

struct CommandRun {
    int status = -1;    // the exit status; -1 when the program could not run or was killed
    std::string output; // standard output
    std::string errors; // standard error (empty with errorsToOutput)
};

CommandRun Run(const Command& command);
// Starts the program and answers its process id (-1 when it could not start) without waiting:
// standard output and error go to the file `log` (empty: /dev/null). The caller reaps it (waitpid).
int Start(const Command& command, const std::string& log);
// `sh -c line`, for the few fixtures that need a pipe or a redirection.
CommandRun RunShell(std::string_view line, std::string_view folder = {});
// The text as one shell word.
std::string ShellQuote(std::string_view text);

// Shorthands: the program with these arguments, this process's environment and folder.
using ToolRun = CommandRun;
ToolRun RunTool(std::vector<std::string> args);
bool HaveTool(const std::string& name);

} // namespace oxa::test
