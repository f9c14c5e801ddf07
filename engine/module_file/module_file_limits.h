// Limits of the module container loader, each with its reason.
#pragma once

#include <cstddef>
#include <cstdint>

namespace oxa::engine::module_file {

// The largest decoded payload accepted. The biggest real payloads (signature bases) are tens
// of megabytes; the cap stops a forged size field from asking for gigabytes.
inline constexpr std::uint64_t kMaxPayloadBytes = std::uint64_t{512} << 20;

// The file is read whole: the compressed form of an accepted payload cannot be much larger
// than the payload itself, so a larger file is not a container we could accept.
inline constexpr std::uint64_t kMaxContainerFileBytes = kMaxPayloadBytes + (kMaxPayloadBytes / 8);

// Memory the LZMA decoder may use for its dictionary. Producers use at most 64 MiB.
inline constexpr std::uint64_t kLzmaMemoryLimit = std::uint64_t{256} << 20;

} // namespace oxa::engine::module_file
