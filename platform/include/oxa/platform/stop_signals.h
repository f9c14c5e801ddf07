// SIGINT and SIGTERM ask a program to stop at its next safe point instead of ending it at
// once: a program that may be changing a user's file finishes that change first.
#pragma once

namespace oxa::platform {

// Installs the handlers (once); a signal then only sets the request.
void InstallStopSignals();
// The signal that asked to stop (SIGINT or SIGTERM), 0 while none has.
int StopRequested();

} // namespace oxa::platform
