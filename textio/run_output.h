// Where a run's console lines and failure report go. A run on the console
// (the interactive run) writes each line as it is made. The runs of a batch
// go side by side, one per thread: each gathers its lines and its report
// instead, so that the batch can print them whole, in the order of its files.
#pragma once

#include <string>

namespace textio {

// Where a failure of reading stopped the reading of a data file: its line
// (1 is the first) and the record being read (1 is the first; 0: the record
// count). Line 0 where the failure is not one of reading.
struct ReadingStop {
  int line = 0;
  int record = 0;
};

struct RunOutput {
  std::string lines;   // the console lines, code page 932, each ended by '\n'
  std::string report;  // the failure report's lines, the same way
  // The file a batch names at the end of a report that names none of its
  // own (code page 932); such a report also has no traceback header.
  std::string fileName;
  // Where the reading stopped, when a failure of reading ended the run.
  ReadingStop readingStop;
  void clear() {
    lines.clear();
    report.clear();
    readingStop = ReadingStop();
  }
};

// From now on the runs of the calling thread gather into `output` (nullptr:
// they write to the console again). A gathering run shows no end-of-run
// notice.
void gatherRunOutput(RunOutput* output);
RunOutput* gatheredRunOutput();

}  // namespace textio
