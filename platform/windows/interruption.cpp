// Requests from outside to stop on Windows: Ctrl+C, and Ctrl+Break or the
// console window closed, through the console's control handler.
#include "platform/interruption.h"

#include <windows.h>

#include <atomic>
#include <cstdio>

namespace platform {
namespace {

std::atomic<int> noted{0};

BOOL WINAPI note(DWORD event) {
  const int request = event == CTRL_C_EVENT ? static_cast<int>(Interruption::Interrupt)
                                            : static_cast<int>(Interruption::Terminate);
  int none = 0;
  noted.compare_exchange_strong(none, request);
  return TRUE;  // handled: the program stops in order
}

}  // namespace

void noteInterruptions() { ::SetConsoleCtrlHandler(note, TRUE); }

Interruption interruption() { return static_cast<Interruption>(noted.load()); }

// What Windows gives a console program ended by Ctrl+C: STATUS_CONTROL_C_EXIT.
int interruptionExitStatus(Interruption request) {
  if (request == Interruption::None) return 0;
  return static_cast<int>(0xC000013Au);
}

std::string interruptionRequestsForHelp() { return "Ctrl+C or Ctrl+Break"; }

std::string interruptionExitStatusForHelp() {
  char status[16];
  std::snprintf(status, sizeof status, "%08X",
                static_cast<unsigned>(interruptionExitStatus(Interruption::Interrupt)));
  return status;
}

}  // namespace platform
