/*
 * The signal handler stores the first SIGINT or SIGTERM in one atomic, which interruption() polls
 * without clearing; neither is caught before noteInterruptions() has run.
 */
#include "platform/interruption.h"

#include <signal.h>

#include <atomic>

namespace platform {
namespace {

std::atomic<int> noted{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

void note(int signal) {
  int none = 0;
  // Succeeds only while noted is 0, so a SIGTERM after a SIGINT still reads as Interrupt.
  noted.compare_exchange_strong(none, signal);
}

}  // namespace

void noteInterruptions() {
  struct sigaction action {};
  action.sa_handler = note;
  sigemptyset(&action.sa_mask);
  // Lets calls such as read resume after the handler instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

Interruption interruption() {
  switch (noted.load()) {
    case SIGINT: return Interruption::Interrupt;
    case SIGTERM: return Interruption::Terminate;
    default: return Interruption::None;
  }
}

int interruptionExitStatus(Interruption request) {
  switch (request) {
    // The shell's convention for death by signal: 128 + 2 = 130 here, 128 + 15 = 143 for SIGTERM.
    case Interruption::Interrupt: return 128 + SIGINT;
    case Interruption::Terminate: return 128 + SIGTERM;
    case Interruption::None: break;
  }
  return 0;
}

std::string interruptionRequestsForHelp() { return "Ctrl+C or SIGTERM"; }

std::string interruptionExitStatusForHelp() {
  return std::to_string(interruptionExitStatus(Interruption::Interrupt)) + " or " +
         std::to_string(interruptionExitStatus(Interruption::Terminate));
}

}  // namespace platform
