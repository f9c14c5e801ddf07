#include "oxa/platform/error.h"

#include <cerrno>
#include <cstring>

namespace oxa::platform {

Error LastError(std::string_view what) {
    const int code = errno;
    return Error{code, std::string(what) + ": " + std::strerror(code)};
}

} // namespace oxa::platform
