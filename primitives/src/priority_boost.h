// Raising the loading thread's scheduling priority for the timing run, so that ordinary work
// does not preempt a timed series, and restoring it exactly afterwards.
#pragma once

namespace oxa::hal {

class PriorityControl {
  public:
    virtual ~PriorityControl() = default;
    virtual void Raise() noexcept = 0;
    virtual void Restore() noexcept = 0;
};

// On Linux scheduling policy, real-time priority and nice value belong to each thread, so the
// calling thread is what is raised. Raising to SCHED_FIFO needs CAP_SYS_NICE or an RLIMIT_RTPRIO
// allowance; without them (EPERM) nothing changes and the run is timed at normal priority.
class ThreadPriority final : public PriorityControl {
  public:
    void Raise() noexcept override;
    void Restore() noexcept override;

  private:
    int policy_ = -1; // as read, SCHED_RESET_ON_FORK included
    int priority_ = 0;
    int nice_ = 0;
    bool niceKnown_ = false;
    bool raised_ = false;
};

// Raises on construction, restores on destruction.
class PriorityBoost {
  public:
    explicit PriorityBoost(PriorityControl& control) noexcept : control_(control) {
        control_.Raise();
    }
    PriorityBoost(const PriorityBoost&) = delete;
    PriorityBoost& operator=(const PriorityBoost&) = delete;
    ~PriorityBoost() { control_.Restore(); }

  private:
    PriorityControl& control_;
};

} // namespace oxa::hal
