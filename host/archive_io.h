// What checking an archive and writing into a folder of its own need of the
// system: old files read for comparing, output folders made and placed, the
// check's line for each file, and the archive summary, written under a
// temporary name and put in place at the end.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/host_files.h"
#include "textio/run_output.h"

namespace textio {

// The whole content of a file named by a host path, to compare with: false
// where there is no such file (nor its folder). Any other refusal, and a
// file that is not a regular file (a folder, a FIFO, a device: 30), ends
// the run with the failure of an open of unit `unit`, naming it
// `reportName`.
bool readFileToCompare(const std::string& hostPath, int unit, std::string_view reportName,
                       std::string& bytes);

// Makes an output folder and those above it. 0, else the system's text in
// `problem` and the failure number of an open refused so.
int makeOutputFolders(const std::string& hostPath, std::string& problem);
// The folder of a run's output file (`hostPath`) made where it is missing;
// a folder that cannot be made ends the run with the failure of the open of
// unit `unit`, naming the file.
void makeFolderOf(const std::string& hostPath, int unit, std::string_view reportName);

// Whether the folder `inner` (existing or not) is the existing folder
// `outer` or lies inside it; false where `outer` does not exist.
bool folderIsWithin(const std::string& inner, const std::string& outer);

// One file's line of a check, "PATH: same" (host text), on standard output
// unless `quiet`, then its failure report on standard error. 0, or the
// host's errno when standard output refused it.
int printCheckLine(std::string_view hostLine, const RunOutput& output, bool quiet);

// The archive summary (--table), written as it grows under a temporary name
// beside its path and put in place by finish.
class SummaryFile {
 public:
  // False and the system's text where it cannot be made.
  bool open(const std::string& hostPath, std::string& problem);
  // Rows are written in pieces of some 64 KiB.
  void append(std::string_view bytes);
  // Writes what is left and puts the file in place; false and the system's
  // text where that fails (the temporary file is then removed).
  bool finish(std::string& problem);
  ~SummaryFile();

 private:
  platform::ReplacementFile file_;
  std::string pending_;
  int error_ = 0;
  bool open_ = false;
};

}  // namespace textio
