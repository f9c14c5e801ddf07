#include "oxa/platform/link.h"

#include "oxa/platform/file.h"

#include <unistd.h>

namespace oxa::platform {

Status CreateSymlink(const std::string& target, const std::string& linkPath) {
    if (::symlink(target.c_str(), linkPath.c_str()) != 0)
        return std::unexpected(LastError("symlink " + linkPath));
    return {};
}

std::string DescriptorPath(const File& file) {
    return "/proc/self/fd/" + std::to_string(file.fd());
}

} // namespace oxa::platform
