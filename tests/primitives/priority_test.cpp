// The real priority raise and restore on the calling thread.
#include "priority_boost.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

struct Scheduling {
    int policy;
    int priority;
    int nice;
    bool operator==(const Scheduling&) const = default;
};

Scheduling Current() {
    sched_param param{};
    sched_getparam(0, &param);
    errno = 0;
    return {sched_getscheduler(0), param.sched_priority,
            getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()))};
}

// Whether the calling thread may take real-time scheduling (root, CAP_SYS_NICE or an
// RLIMIT_RTPRIO allowance): tried, then undone.
bool RealTimeAllowed() {
    sched_param fifo{};
    fifo.sched_priority = sched_get_priority_min(SCHED_FIFO);
    if (sched_setscheduler(0, SCHED_FIFO, &fifo) != 0) return false;
    const sched_param normal{};
    EXPECT_EQ(sched_setscheduler(0, SCHED_OTHER, &normal), 0);
    return true;
}

TEST(ThreadPriorityTest, RaisesWherePermittedAndRestoresPolicyPriorityAndNiceExactly) {
    // On a thread of its own, so that the nice value set here does not outlive the test.
    std::thread([] {
        // Raising the nice value is always allowed, and shows it is restored, not reset.
        ASSERT_EQ(setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 7), 0);
        const bool allowed = RealTimeAllowed();
        SCOPED_TRACE(allowed ? "real-time scheduling permitted" : "real-time scheduling refused");
        const Scheduling before = Current();
        oxa::hal::ThreadPriority control;
        {
            const oxa::hal::PriorityBoost boost(control);
            const Scheduling during = Current();
            if (allowed) {
                EXPECT_EQ(during.policy, SCHED_FIFO);
                EXPECT_EQ(during.priority, sched_get_priority_min(SCHED_FIFO));
            } else {
                EXPECT_EQ(during, before);
            }
        }
        EXPECT_EQ(Current(), before);
    }).join();
}

TEST(ThreadPriorityTest, RestoreWithoutRaiseChangesNothing) {
    const Scheduling before = Current();
    oxa::hal::ThreadPriority control;
    control.Restore();
    EXPECT_EQ(Current(), before);
}

} // namespace
