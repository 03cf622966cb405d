// Requests from outside to stop: SIGINT (Ctrl+C) and SIGTERM on POSIX;
// Ctrl+C, Ctrl+Break and the console window closed on Windows.
#pragma once

#include <string>

namespace platform {

enum class Interruption { None, Interrupt, Terminate };

// From now on an interrupt or a termination request does not end the
// process: it is noted, and the program asks for it between its pieces of
// work and stops in order.
void noteInterruptions();
// The first request noted, or None.
Interruption interruption();
// The exit status a shell gives a process ended by the request (130, 143).
int interruptionExitStatus(Interruption request);

// For the help, in words: what stops a batch ("Ctrl+C or SIGTERM") and the
// exit statuses it then ends with ("130 or 143").
std::string interruptionRequestsForHelp();
std::string interruptionExitStatusForHelp();

}  // namespace platform
