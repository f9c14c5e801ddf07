// Limits of the memory library stand-in, one constant each with its reason.
#pragma once

#include <cstdint>

namespace oxa::mm {

// Owners: -1 is an unpacker thread without an engine handle, 0 the engine itself, 1..64 the
// engine's handles (it serves at most 64).
inline constexpr int32_t kMinOwner = -1;
inline constexpr int32_t kMaxOwner = 64;
inline constexpr std::size_t kOwnerSlots = kMaxOwner - kMinOwner + 1;

// Blocks from this size up are kept for reuse after release: the engine takes its ~280 KB
// per-object records and FilterText its 64 KB scratch block again and again, and a fresh
// calloc of that size costs page faults on every first touch.
inline constexpr uint32_t kCacheMinBlock = 64 * 1024;
// Larger blocks of the engine's own are rare and go straight back to the system.
inline constexpr uint32_t kCacheMaxBlock = 4 * 1024 * 1024;
// Item blocks come one after another while an archive is walked: reusing them spares the page
// faults of fresh memory on every item (they cost more than the copy into them). The unpacker
// keeps items above this size in temporary files.
inline constexpr uint32_t kItemCacheMaxBlock = 32 * 1024 * 1024;
// Cached capacities are rounded up to whole pages so that near-equal requests share blocks.
inline constexpr uint32_t kCacheGranule = 4096;
// Memory idling in the cache is bounded: a few handles' working sets, no more.
inline constexpr uint64_t kCacheMaxBytes = 64 * 1024 * 1024;

} // namespace oxa::mm
