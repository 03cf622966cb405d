// How a run ends: endRun and every failure report throw RunEnded, which
// unwinds to main; main returns its exit status.
#pragma once

namespace textio {

struct RunEnded {
  int exitStatus;  // 0 after a normal run; the failure number after a failure
};

}  // namespace textio
