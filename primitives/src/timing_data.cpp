#include "timing_data.h"

#include <cstring>

namespace oxa::hal {

void FillTestData(TimingData data, Clock& clock) noexcept {
    for (std::size_t offset = 0; offset < kTimingTestBytes; offset += sizeof(std::uint32_t)) {
        const std::uint64_t ticks = clock.Ticks();
        const std::uint64_t sum = (ticks & 0xFFFFFFFFU) + (ticks >> 32);
        const auto word = static_cast<std::uint32_t>(sum + (sum >> 32));
        std::memcpy(data.data() + offset, &word, sizeof word);
    }
}

} // namespace oxa::hal
