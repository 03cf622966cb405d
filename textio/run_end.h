// How a run ends: endRun and every failure report throw RunEnded, which
// unwinds to main; main returns its exit status.
#pragma once

namespace textio {

struct RunEnded {
  // 0 after a normal run; after a failure, the failure's condition value as
  // far as the system keeps it (the failure number itself on POSIX).
  int exitStatus;
  // The failure's number (0 after a normal run).
  int failureNumber = 0;
};

}  // namespace textio
