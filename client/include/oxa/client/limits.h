// Waits of the process and service control, one constant each with its reason.
#pragma once

#include <chrono>

namespace oxa::client::limits {

using std::chrono::milliseconds;

// Between ending a file's processes and looking again: long enough for a supervisor that
// restarts them to have done so, so that a restarted process is not taken for freed.
inline constexpr milliseconds kProcessSettle{500};
// After a service stopped, before checking that nothing runs the file any more.
inline constexpr milliseconds kServiceSettle{1000};
// The longest single wait on a stop-pending service, whatever wait hint it reports.
inline constexpr milliseconds kServiceEachWait{3000};
// The shortest one, so that a wait hint of 0 does not turn into a busy loop.
inline constexpr milliseconds kServiceMinWait{20};
// The whole wait for a service to stop: one that is still stop-pending then is given up.
inline constexpr milliseconds kServiceTotalWait{30000};
// Grace after SIGTERM before SIGKILL, and the wait after SIGKILL.
inline constexpr milliseconds kTermWait{2000};
inline constexpr milliseconds kKillWait{2000};

} // namespace oxa::client::limits
