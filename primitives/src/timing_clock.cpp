#include "timing_clock.h"

#include <x86intrin.h>

namespace oxa::hal {

std::uint64_t TscClock::Ticks() noexcept {
    return __rdtsc();
}

} // namespace oxa::hal
