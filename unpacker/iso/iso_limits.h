// Limits of the disc-image reader, one named constant each with its reason. Folder depth and
// chained records go through the unpacker's budget (core/limits.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace oxa::unp::iso {

// The primary descriptor is looked for behind headers of up to 1 MiB (disc-image formats
// with a header of their own, raw images with a pregap); a later one is not a disc image.
inline constexpr std::uint64_t kMaxHeaderBytes = 1u << 20;
// The next descriptor, which gives the stored sector size, lies within this many bytes.
inline constexpr std::size_t kStrideWindow = 10'000;
// A directory is read whole; larger ones are left out of the listing (real ones hold a few
// thousand entries in well under 1 MiB).
inline constexpr std::uint32_t kMaxDirectoryBytes = 10u << 20;
// Directory bytes read for one listing, all directories together: hostile images can point
// many directories at the same large extent.
inline constexpr std::uint64_t kMaxListingBytes = 256u << 20;
// Volumes per image ("session01" to "session99").
inline constexpr std::size_t kMaxVolumes = 99;
// Descriptors looked at after a primary one for its Joliet partner (real sets hold under 8).
inline constexpr std::uint32_t kMaxDescriptorSet = 64;
// Boot images per volume, named 00 to 99.
inline constexpr std::size_t kMaxBootEntries = 100;
// The boot catalogue is read from at most this many sectors (256 records each).
inline constexpr std::uint32_t kMaxCatalogueSectors = 4;
// Sectors read at once while scanning for volumes and while copying items (20 KiB reads cost
// a fifth of 2 KiB ones).
inline constexpr std::uint32_t kRunSectors = 128;

} // namespace oxa::unp::iso
