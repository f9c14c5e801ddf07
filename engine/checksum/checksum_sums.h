// The two check values of checksum detection, Sum1 and Sum2, over the regions of an opened
// scan object. One unit for the engine's checksum scanner and for `oxabase compile`, which
// computes the values a base needs for "the checksum of FILE".
#pragma once

#include "oxa/services.h"

#include <cstdint>
#include <span>

namespace oxa::engine::checksum {

struct CheckValues {
    std::uint32_t sum1 = 0;
    std::uint32_t sum2 = 0;
    bool operator==(const CheckValues&) const = default;
};

// The object services the computation asks: the section window ranges of a PE object.
struct ChecksumServices {
    TCRC32Update crc32Update = nullptr;
    TRangeSegZ rangeSegZ = nullptr; // may be null: no section is taken
    TRangeSegE rangeSegE = nullptr; // may be null: 0
};

// Sum1 and Sum2 of an object that the object services have classified and windowed. Lengths
// read from the records are kept within their windows.
CheckValues ComputeChecksums(TScanObject& object, TScanWork& work,
                             const ChecksumServices& services);

// Window size of the object head region (ObjectWindow1 and 2): 131,072 bytes.
inline constexpr std::size_t kObjectHeadBytes = 2 * OXA_WINDOW_SIZE;

// The check values of a file that is not a portable executable, windowed as the object
// services window every object (oxa_classify's PlanWindows): its first 65,536 bytes in
// ObjectWindow1, its last 65,536 at the end of ObjectWindow2.
CheckValues ChecksumsOfPlainFile(std::span<const std::uint8_t> head, TCRC32Update crc32Update);

} // namespace oxa::engine::checksum
