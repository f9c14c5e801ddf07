// Limits of the base payloads and of base loading, one named constant each.
#pragma once

#include <cstddef>
#include <cstdint>

namespace oxa::engine::bases {

// A detection name lives in a 48-byte field with its terminating zero; longer names are cut.
inline constexpr std::size_t kNameFieldBytes = 48;
inline constexpr std::size_t kMaxNameBytes = kNameFieldBytes - 1;

// A binary record refers to its segments and cure items through two arrays of five.
inline constexpr std::size_t kMaxSegments = 5;
inline constexpr std::size_t kMaxCureItems = 5;
// The widest pattern slot.
inline constexpr std::size_t kMaxPatternBytes = 64;

// A script or macro record holds two groups of 32 string references.
inline constexpr std::size_t kMaxGroups = 2;
inline constexpr std::size_t kMaxGroupStrings = 32;

// Checksum records: 16 buckets per table, records of 41 (other files) or 33 (PE) bytes.
inline constexpr std::size_t kChecksumBuckets = 16;
inline constexpr std::size_t kNoWinRecordBytes = 41;
inline constexpr std::size_t kWinRecordBytes = 33;
inline constexpr std::size_t kChecksumNameBytes = 24;

// Smallest encoded record of each payload kind, used to reject a record count that the
// payload cannot hold before anything is allocated for it.
inline constexpr std::size_t kMinBin1RecordBytes = 1 + 3 + 4; // name length, kind, counts, size
inline constexpr std::size_t kMinTextRecordBytes = 1 + 3;     // name length, group bytes
inline constexpr std::size_t kMinDat2RecordBytes = 1;         // length byte
inline constexpr std::size_t kMinReg1RecordBytes = 1 + 2 + 1; // name, HasValue, Hive, key path
inline constexpr std::size_t kBin1SegmentHeadBytes = 13;
inline constexpr std::size_t kBin1CureItemBytes = 24;
inline constexpr std::size_t kDat2HeaderBytes = 208;

// A payload must be longer than this to be parsed (the tag and a count).
inline constexpr std::size_t kMinPayloadBytes = 8;

// Update archives: the tar header magic "ustar" sits at bytes 257..261 of the payload.
inline constexpr std::size_t kMinUpdatePayloadBytes = 262;
// Largest member of an update archive read from a temporary file: a base payload far beyond
// any real base, but small enough that a hostile archive cannot make us read gigabytes.
inline constexpr std::uint64_t kMaxUpdateMemberBytes = 256u << 20;
// The item-size cap handed to ZIP7_Open (0x0FFFFFFF, as every archive walk passes it).
inline constexpr std::int32_t kUpdateMaxItemSize = 0x0FFFFFFF;

// Record totals are Int32: a count that would pass this is refused rather than wrapped.
inline constexpr std::int64_t kMaxRecordTotal = INT32_MAX;

} // namespace oxa::engine::bases
