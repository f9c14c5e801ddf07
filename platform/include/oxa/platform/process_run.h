// Running a helper program and collecting its output (systemctl and the like).
#pragma once

#include "oxa/platform/error.h"

#include <cstddef>
#include <string>
#include <vector>

namespace oxa::platform {

struct ProgramOutput {
    int exitCode = -1; // -1 when the program ended through a signal
    std::string out;   // standard output; standard error is discarded
};

// Runs argv[0] (looked up in PATH) with the arguments, waits for it and answers its output,
// which fails past `maxOutput` bytes (the program is then ended).
Result<ProgramOutput> RunProgram(const std::vector<std::string>& argv,
                                 std::size_t maxOutput = 4 << 20);

} // namespace oxa::platform
