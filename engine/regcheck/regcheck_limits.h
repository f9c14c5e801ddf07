// Bounds of the registry check.
#pragma once

#include <cstddef>

namespace oxa::engine::regcheck {

// A string value is compared through a buffer of this many bytes, terminator included: the
// records were written against that buffer, so a longer value reads as the empty string and
// matches only an empty expected string, as it always has.
inline constexpr std::size_t kStringBufferBytes = 4096;

} // namespace oxa::engine::regcheck
