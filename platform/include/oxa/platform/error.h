// Errors as values for the platform layer.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace oxa::platform {

struct Error {
    int code = 0;        // errno value, or a negative code of our own (below)
    std::string message; // names the operation and the object, e.g. "open /x: Permission denied"
};

template <class T> using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

// Codes of our own, for failures that no errno value describes.
inline constexpr int kErrNotRegularFile = -1; // a FIFO, device, socket or folder refused
inline constexpr int kErrForeignOwner = -2;   // a private folder owned by another user
inline constexpr int kErrChangedOnOpen = -3;  // the object was swapped between check and open
inline constexpr int kErrDynamicLibrary = -4; // dlopen failed; the message carries dlerror()
inline constexpr int kErrFolderLoop = -5;     // a folder is its own ancestor (bind mount)
inline constexpr int kErrTooLarge = -6;       // a size cap was exceeded
inline constexpr int kErrBusy = -7;           // another process holds the file's lock

// An Error from the current errno, "what: strerror".
Error LastError(std::string_view what);
Error MakeError(int code, std::string_view what, std::string_view why);

// A path made safe for one line of a message or log: control characters, backslashes and
// bytes that are not valid UTF-8 become \xNN, and very long paths keep their head and tail.
std::string Printable(std::string_view path);

} // namespace oxa::platform
