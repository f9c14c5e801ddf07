#include "stop_watch.h"

#include "console_limits.h"
#include "oxa/platform/stop_signals.h"
#include "oxa/platform/tempdir.h"

#include <condition_variable>
#include <mutex>

namespace oxa::console {
namespace {

void Watch(const std::stop_token& stop, const client::Engine& engine) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    while (!stop.stop_requested()) {
        const int signals = platform::StopSignalCount();
        if (signals >= 2) {
            platform::RemoveProcessTempFolder();
            platform::ExitNow(128 + platform::StopRequested());
        }
        // Asked again at every poll: a scan begun just after the signal clears its break.
        if (signals == 1) (void)engine.Break();
        (void)wake.wait_for(lock, stop, limits::kStopPollInterval, [] { return false; });
    }
}

} // namespace

StopWatch::StopWatch(const client::Engine& engine)
    : thread_([&engine](const std::stop_token& stop) { Watch(stop, engine); }) {}

} // namespace oxa::console
