#include "priority_boost.h"

#include <cerrno>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace oxa::hal {
namespace {

// getpriority/setpriority with PRIO_PROCESS and a thread id address that one thread.
id_t ThisThread() {
    return static_cast<id_t>(gettid());
}

} // namespace

void ThreadPriority::Raise() noexcept {
    raised_ = false;
    policy_ = sched_getscheduler(0);
    sched_param param{};
    if (policy_ == -1 || sched_getparam(0, &param) != 0) return;
    priority_ = param.sched_priority;
    errno = 0;
    nice_ = getpriority(PRIO_PROCESS, ThisThread());
    niceKnown_ = errno == 0;
    // The lowest real-time priority already runs ahead of every ordinary thread, which is all
    // the timing needs; higher ones would only compete with the kernel's own threads.
    sched_param fifo{};
    fifo.sched_priority = sched_get_priority_min(SCHED_FIFO);
    raised_ = sched_setscheduler(0, SCHED_FIFO, &fifo) == 0;
}

void ThreadPriority::Restore() noexcept {
    if (!raised_) return;
    raised_ = false;
    sched_param param{};
    param.sched_priority = priority_;
    (void)sched_setscheduler(0, policy_, &param);
    if (niceKnown_) {
        errno = 0;
        const int now = getpriority(PRIO_PROCESS, ThisThread());
        if (errno == 0 && now != nice_) (void)setpriority(PRIO_PROCESS, ThisThread(), nice_);
    }
}

} // namespace oxa::hal
