// The matcher of one binary signature record: up to five segments run in order, each a
// compare, search, masked compare, read, decode into the decode buffer or a call of an
// outside decryptor detector. A record matches when every segment passes.
#pragma once

#include "base_tables.h"
#include "oxa/services.h"
#include "scan_areas.h"

#include <array>
#include <cstdint>

namespace oxa::engine::signatures {

struct SegmentContext {
    const bases::BaseTables& tables;
    const TEngineFunctions& services;
    const ScanAreas& areas;     // area 9 is the decode buffer
    std::uint8_t* decodeBuffer; // 64 KiB, shared by all records of one scan
};

// Results[1..5] of one record run (index 0 unused).
using SegmentResults = std::array<std::int32_t, kResultSlots + 1>;

// The 16-bit position of segment j (1-based) given the results of the segments before it.
[[nodiscard]] std::uint32_t SegmentPosition(const bases::SegmentRec& segment, std::size_t j,
                                            const SegmentResults& results);

// Runs segment j (1-based) of a record; true when it passes. Sets results[j].
[[nodiscard]] bool RunSegment(const SegmentContext& context, const bases::SegmentRec& segment,
                              std::size_t j, SegmentResults& results);

// Runs the record; true when it has segments and every one passes.
[[nodiscard]] bool RecordMatches(const SegmentContext& context, const bases::BinRecord& record);

// The record's j-th segment (0-based), or null when its reference leaves the table.
[[nodiscard]] const bases::SegmentRec* SegmentOf(const bases::BaseTables& tables,
                                                 const bases::BinRecord& record, std::size_t j);

// The pattern bytes of a segment: its slot, an all-zero slot for length 0, null when its
// index leaves the table.
[[nodiscard]] const std::uint8_t* PatternBytes(const bases::BaseTables& tables,
                                               const bases::SegmentRec& segment);

} // namespace oxa::engine::signatures
