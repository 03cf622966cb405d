// Where a run's console lines and failure report go. A run on the console
// (the interactive run) writes each line as it is made. The runs of a batch
// go side by side, one per thread: each gathers its lines and its report
// instead, so that the batch can print them whole, in the order of its files.
#pragma once

#include <string>

#include "textio/run_end.h"

namespace textio {

struct RunOutput {
  std::string lines;   // the console lines, code page 932, each ended by '\n'
  std::string report;  // the failure report's lines, the same way
  // The file a batch names at the end of a report that names none of its
  // own (code page 932); such a report also has no traceback header.
  std::string fileName;
  // The failure the report states (number 0 where there is none).
  Failure failure;
  void clear() {
    lines.clear();
    report.clear();
    failure = Failure();
  }
};

// From now on the runs of the calling thread gather into `output` (nullptr:
// they write to the console again). A gathering run shows no end-of-run
// notice.
void gatherRunOutput(RunOutput* output);
RunOutput* gatheredRunOutput();

}  // namespace textio
