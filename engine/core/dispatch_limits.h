// Fixed values of the dispatcher and its unpacker layers.
#pragma once

#include <cstdint>

namespace oxa::engine {

// Unpacked layers count towards this depth (the top object is depth 1): a packer that wraps
// itself forever ends after 31 layers, the 32nd is scanned but not unpacked.
inline constexpr std::int32_t kMaxLayerDepth = 32;

// Containers are opened only for an object dispatched at this depth: items are dispatched at
// depth 1 again by the container walkers, unpacked layers never open containers.
inline constexpr std::int32_t kContainerDepth = 1;

} // namespace oxa::engine
