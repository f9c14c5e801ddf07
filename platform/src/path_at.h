// A path of any length as a folder descriptor and a name in it, for the *at calls. A path
// shorter than PATH_MAX is used as it is (against the working folder); a longer one has its
// folder opened in pieces each shorter than PATH_MAX. The kernel resolves each piece as it
// would the whole path, so the answer is the same, only without the length limit.
#pragma once

#include "oxa/platform/error.h"
#include "oxa/platform/file.h"

#include <fcntl.h>
#include <string>

namespace oxa::platform {

struct PathAt {
    File folder; // not valid: the working folder
    std::string name;
    [[nodiscard]] int dir() const { return folder.valid() ? folder.fd() : AT_FDCWD; }
};

Result<PathAt> LocatePath(const std::string& path);

} // namespace oxa::platform
