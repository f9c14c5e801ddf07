// The timed series of each kind of candidate. Each returns the ticks between two clock
// readings around the whole series.
#pragma once

#include "dispatch_table.h"
#include "timing_data.h"

#include <span>

namespace oxa::hal {

// Bytes each cipher call transforms.
inline constexpr std::size_t kTimedCipherBytes = 255;

struct TimingWorkload {
    TimingData data;
    // At least kTimedCipherBytes bytes of sample input for the ciphers.
    std::span<const std::uint8_t> cipherSource;
    Clock& clock;
};

std::int64_t TimeMove(MoveFn form, const TimingWorkload& work) noexcept;
std::int64_t TimeCompare(CompareMemFn form, const TimingWorkload& work) noexcept;
std::int64_t TimeFind(FindMemoryFn form, const TimingWorkload& work) noexcept;
std::int64_t TimeCipher(CipherFn form, const TimingWorkload& work) noexcept;

} // namespace oxa::hal
