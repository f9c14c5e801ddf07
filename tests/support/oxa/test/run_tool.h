// Runs a peer tool by argument vector (no shell, so no quoting) and collects what it prints.
#pragma once

#include <string>
#include <vector>

namespace oxa::test {

struct ToolRun {
    int status = -1;    // the exit status; -1 when the tool could not run or was killed
    std::string output; // standard output; standard error goes to the test's own
};

// args[0] is looked up in PATH.
ToolRun RunTool(std::vector<std::string> args);
bool HaveTool(const std::string& name);

} // namespace oxa::test
