// SIGINT and SIGTERM ask a program to stop at its next safe point instead of ending it at
// once: a program that may be changing a user's file finishes that change first.
#pragma once

namespace oxa::platform {

// Installs the handlers (once); a signal then only sets the request.
void InstallStopSignals();
// The signal that asked to stop (SIGINT or SIGTERM), 0 while none has; the latest one.
int StopRequested();
// How many stop signals came: 0, 1, or 2 for two or more (a second one asks to end at once).
int StopSignalCount();
// Ends the process at once with `code`: no destructors run and no buffers are flushed.
[[noreturn]] void ExitNow(int code);

} // namespace oxa::platform
