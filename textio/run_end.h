// How a run ends: endRun and every failure report throw RunEnded, which
// unwinds to main; main returns its exit status.
#pragma once

#include <string>

namespace textio {

// A failure as its report states it, filled where the report is formatted
// (textio/failure_report.cpp), so that no one reads it back from the text.
struct Failure {
  int number = 0;  // the failure number; 0: none
  // The text of the report's line after "severe (NN): " (code page 932), as
  // the line reads: a line end in a file's name ends it there.
  std::string message;
  // The file the line names at its end, whole (code page 932): that of its
  // message, or the file a batch was analysing; empty where it names none.
  // (A failure of reading in a gathered run names it before where the
  // reading stopped.)
  std::string file;
  // Where a failure of reading (22, 24, 39, 59, 64) in a gathered run
  // stopped the reading of a data file: its line (1 is the first) and the
  // record being read (1 is the first; 0: the record count). Line 0 for
  // every other failure.
  int line = 0;
  int record = 0;
  // The host's error code the report gives the text of (errno on POSIX); 0
  // where it gives none.
  int hostError = 0;
};

struct RunEnded {
  // 0 after a normal run; after a failure, the failure's condition value as
  // far as the system keeps it (the failure number itself on POSIX).
  int exitStatus;
  // The failure (number 0 after a normal run).
  Failure failure;
};

}  // namespace textio
