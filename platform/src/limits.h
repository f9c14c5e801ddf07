// Limits of the platform layer, one constant each with its reason.
#pragma once

#include <cstddef>

namespace oxa::platform::limits {

// Names tried by TempFile::CreateUnique before giving up; random names make a clash rare,
// so many clashes in a row mean a hostile or broken folder.
inline constexpr int kTempNameAttempts = 64;

// A path in a message keeps this many bytes at each end: enough to recognise the file,
// short enough that a 4 KiB name does not flood a log line.
inline constexpr std::size_t kMessagePathEdge = 256;

// Largest single read or write handed to the kernel; Linux transfers at most 0x7ffff000
// bytes per call anyway.
inline constexpr std::size_t kMaxIoChunk = 1u << 30;

} // namespace oxa::platform::limits
