// Errors as values for the platform layer.
#pragma once

#include <expected>
#include <string>

namespace oxa::platform {

struct Error {
    int code = 0;        // errno value, or a negative code of our own
    std::string message; // names the operation and the object, e.g. "open /x: Permission denied"
};

template <class T> using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

// An Error from the current errno, "what: strerror".
Error LastError(std::string_view what);

} // namespace oxa::platform
