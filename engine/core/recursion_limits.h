// Bounds of container recursion, one named constant each, and their test overrides.
#pragma once

#include <chrono>
#include <cstdint>

namespace oxa::engine::recursion {

// Containers inside containers walked per request. Real archives rarely nest more than a few
// levels; a deeper chain is a bomb or a self-containing archive, and each level holds one
// item object and one work record (about 550 KiB) while it is open.
inline constexpr std::uint32_t kMaxNesting = 16;

// Items extracted per request, counted over every level: an archive of millions of empty
// entries costs time without hiding anything more.
inline constexpr std::uint64_t kMaxItems = 100'000;

// Bytes of extracted items per request, counted over every level: bounds the disk and the
// time a decompression bomb can take.
inline constexpr std::uint64_t kMaxBytes = 4ull << 30;

// Bytes the unpacker's decoders produce per request, kept or thrown away (the rest of a solid
// block, an item over the size limit decoded to reach the next one), counted over every level.
inline constexpr std::uint64_t kMaxDecodedBytes = 4ull << 30;

// Time per request, from the start of its outermost walk; decoders poll it while they run.
inline constexpr std::chrono::seconds kMaxRequestTime{120};

// The same inner archive repeated more than this many times in a row marks the container as
// a loop bomb.
inline constexpr std::uint32_t kLoopBombRepeats = 3;

// Items larger than this are skipped by the unpacker (its maxItemSize argument).
inline constexpr std::int32_t kMaxItemSize = 0x0FFFFFFF;

// Reads for check values of file items and file containers go in pieces of this size.
inline constexpr std::uint32_t kChecksumChunkBytes = 1u << 20;

struct Limits {
    std::uint32_t nesting = kMaxNesting;
    std::uint64_t items = kMaxItems;
    std::uint64_t bytes = kMaxBytes;
    std::uint64_t decodedBytes = kMaxDecodedBytes;
    std::chrono::milliseconds time = kMaxRequestTime;
};

// The limits with the overrides of the environment applied: OXA_RECURSION_MAX_NESTING,
// OXA_RECURSION_MAX_ITEMS, OXA_RECURSION_MAX_BYTES, OXA_RECURSION_MAX_DECODED_BYTES and
// OXA_RECURSION_MAX_SECONDS (decimal, the seconds with a fraction if wanted; a value that does
// not parse is ignored; 0 seconds or decoded bytes: no bound). Read at the start of each request's
// outermost walk.
Limits CurrentLimits();

} // namespace oxa::engine::recursion
