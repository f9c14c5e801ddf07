// Limits of the unpacker frame, one named constant each with its reason.
#pragma once

#include <cstddef>
#include <cstdint>

namespace oxa::unp {

// The engine's callers hand out name and path buffers of 2,048 UTF-16 units.
inline constexpr std::size_t kNameChars = 2048;
inline constexpr std::size_t kPathChars = 2048;

// The temporary folder's storage, terminator included; a longer folder is refused.
inline constexpr std::size_t kTempFolderChars = 2560;

// isTar and isWise look at no more than these many bytes, and need them all.
inline constexpr std::size_t kTarHeaderBytes = 256;
inline constexpr std::size_t kWiseMinimumBytes = 256;
// The Wise header fields run to byte 90 after the optional skip.
inline constexpr std::size_t kWiseHeaderBytes = 91;

// Items per container that a family walks; later ones are answered "skipped" so that the
// caller sees them rather than losing them silently.
inline constexpr std::uint32_t kMaxItems = 100'000;

} // namespace oxa::unp
