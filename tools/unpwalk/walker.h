// Loads oxamm.so and oxaunp1.so, walks one container and prints a line per call.
#pragma once

#include <cstdio>

#include "options.h"

namespace oxa::unpwalk {

// The exit status: 0 when the walk ended with -1 (every item answered), 1 when it ended
// with another code, 2 when the libraries or the input could not be used.
int Walk(const Options& options, std::FILE* out);

} // namespace oxa::unpwalk
