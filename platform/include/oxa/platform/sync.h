// The locks that the engine and programs call critical sections, and a break flag.
#pragma once

#include <atomic>
#include <mutex>

namespace oxa::platform {

// A critical section: re-entrant on the same thread, as the Windows one is.
using CriticalSection = std::recursive_mutex;
using Lock = std::lock_guard<std::recursive_mutex>;

// A break request polled by scan loops; set from any thread.
class BreakFlag {
  public:
    void Set() { flag_.store(true, std::memory_order_release); }
    void Clear() { flag_.store(false, std::memory_order_release); }
    bool IsSet() const { return flag_.load(std::memory_order_acquire); }

  private:
    std::atomic<bool> flag_{false};
};

} // namespace oxa::platform
