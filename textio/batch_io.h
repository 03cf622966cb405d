// What a batch run needs of the system beside its files: the processors it
// may use, requests to stop, the blocks of output of its files in their
// order, the progress line, and keys that tell whether two paths name one
// file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "textio/run_output.h"

namespace textio {

int usableProcessors();

// The paths that a list names, one a line (a CR before the LF dropped, empty
// lines passed over), appended to `paths`; "-" is standard input. False and
// the system's text when the list cannot be read.
bool readPathList(const std::string& listPath, std::vector<std::string>& paths, std::string& problem);

// From now on SIGINT and SIGTERM (Ctrl+C, a termination request) are noted
// instead of ending the process; interruptionStatus is then 130 or 143
// (0 while none has come).
void noteInterruptions();
int interruptionStatus();

// One file's output: on standard output the line "==> PATH <==" and the
// file's console lines (unless `quiet`), then its failure report on
// standard error. 0, or the host's errno when standard output refused them.
int printRunOutput(std::string_view hostPath, const RunOutput& output, bool quiet);
// The report of a failed write to standard output (38, unit 6), on
// standard error.
void reportOutputFailure(int osError);

// The progress line: only where standard error is a terminal.
bool progressLineShown();
void drawProgress(std::string_view asciiLine);

// Keys equal for paths that name one existing file (fileNameKey: or one
// name yet to be made in one folder); false when the file, or the folder,
// cannot be found.
bool existingFileKey(const std::string& hostPath, std::string& key);
bool fileNameKey(const std::string& hostPath, std::string& key);

}  // namespace textio
