#include "oxa/platform/stop_signals.h"

#include <csignal>
#include <unistd.h>

namespace oxa::platform {
namespace {

// A signal handler may only store to a lock-free atomic or a volatile sig_atomic_t.
volatile std::sig_atomic_t stopSignal = 0;
volatile std::sig_atomic_t stopSignals = 0;

extern "C" void OnStopSignal(int signal) {
    stopSignal = signal;
    if (stopSignals < 2) stopSignals = stopSignals + 1; // only 0, 1 and "more" matter
}

} // namespace

void InstallStopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART; // a read or write under way completes rather than failing
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

int StopRequested() {
    return stopSignal;
}

int StopSignalCount() {
    return stopSignals;
}

void ExitNow(int code) {
    ::_exit(code);
}

} // namespace oxa::platform
