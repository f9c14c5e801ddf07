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

TEST(ThreadPriorityTest, RestoresPolicyPriorityAndNiceExactly) {
    // On a thread of its own, so that the nice value set here does not outlive the test.
    std::thread([] {
        // Raising the nice value is always allowed, and shows it is restored, not reset.
        ASSERT_EQ(setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 7), 0);
        const Scheduling before = Current();
        oxa::hal::ThreadPriority control;
        {
            const oxa::hal::PriorityBoost boost(control);
            const Scheduling during = Current();
            // Either raised to real time, or unchanged where that is not permitted.
            EXPECT_TRUE(during.policy == SCHED_FIFO || during == before) << during.policy;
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
