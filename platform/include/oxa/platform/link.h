// Symbolic links made by the process itself (never followed when they are removed).
#pragma once

#include "oxa/platform/error.h"

#include <string>

namespace oxa::platform {

// Creates `linkPath` (which must not exist) pointing at `target`.
Status CreateSymlink(const std::string& target, const std::string& linkPath);

// "/proc/self/fd/N": a name under which this process opens the file it holds open as `file`.
std::string DescriptorPath(const class File& file);

} // namespace oxa::platform
