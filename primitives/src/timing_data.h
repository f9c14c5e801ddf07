// The scratch area the timed candidates work on.
#pragma once

#include "timing_clock.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace oxa::hal {

// Bytes 0 .. 1,023 hold test data; bytes 1,024 .. 2,047 receive copies.
inline constexpr std::size_t kTimingTestBytes = 1024;
inline constexpr std::size_t kTimingDataBytes = 2 * kTimingTestBytes;
using TimingData = std::span<std::uint8_t, kTimingDataBytes>;

// Fills the test half with 256 clock readings, each stored as one 32-bit word: the low half
// plus the high half of the reading with the carry added back in. Only the sizes matter to the
// timing; the values merely keep the data from being trivially constant.
void FillTestData(TimingData data, Clock& clock) noexcept;

} // namespace oxa::hal
