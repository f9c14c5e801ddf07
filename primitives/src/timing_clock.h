// The tick source of the timing run, replaceable so that tests can script the times.
#pragma once

#include <cstdint>

namespace oxa::hal {

class Clock {
  public:
    virtual ~Clock() = default;
    virtual std::uint64_t Ticks() noexcept = 0;
};

// The time-stamp counter: cheap and fine-grained, which the short timed series need.
class TscClock final : public Clock {
  public:
    std::uint64_t Ticks() noexcept override;
};

} // namespace oxa::hal
