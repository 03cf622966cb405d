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

// The paths that a list names, appended to `paths`; "-" is standard input.
// One a line (a CR before the LF dropped), or with `nullSeparated` each
// ended by a NUL byte (the last one's may be missing), so that a name may
// hold any other byte. False and the system's text when the list cannot be
// read; false and `emptyEntry`, the number of the first line (or entry)
// that is empty or, one a line, only blanks, counted from 1.
bool readPathList(const std::string& listPath, bool nullSeparated, std::vector<std::string>& paths,
                  std::string& problem, std::size_t& emptyEntry);

// Folders named by host paths: whether a path is one, and its entries (not
// in any order; `folder`: a folder itself, not through a symbolic link).
struct FolderEntry {
  std::string name;
  bool folder = false;
};
bool isFolder(const std::string& hostPath);
// Whether there is no file nor folder at the path (the system says so).
bool nothingAt(const std::string& hostPath);
bool listFolder(const std::string& hostPath, std::vector<FolderEntry>& entries);
// The path of `name` in the folder `folder` ("": the current folder).
std::string pathInFolder(const std::string& folder, const std::string& name);
// The folder part of a path ("" for a bare name).
std::string folderOf(const std::string& hostPath);
// The length of what leads a path before its first folder or name: the
// separators of an absolute path, "./" (and on Windows a drive, "C:"), so
// that the rest is a path relative to a folder.
std::size_t leadingRootLength(std::string_view hostPath);
// Whether a component of the path is "..".
bool goesUp(std::string_view hostPath);
// Whether a name is that of a temporary file of a batch (.vorlan4-PID-N.tmp).
bool isTemporaryFileName(std::string_view name);
// Whether a file was last modified more than `seconds` ago.
bool modifiedLongerAgoThan(const std::string& hostPath, double seconds);

// Whether every one of `madePaths` is a regular file no older than
// `dataTime` (a time that existingFileKey gives).
bool madeFilesNoOlder(long long dataTime, const std::vector<std::string>& madePaths);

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
// Whether a failed write to standard output (the host's errno) met a pipe
// whose reader has gone, as `vorlan4 ... | head` closes it.
bool outputReaderHasGone(int osError);

// The batch's summary line, on standard error.
void printSummary(std::string_view asciiLine);

// A line of its own on standard error (ASCII, or host text).
void printErrorLine(std::string_view line);

// The progress line: only where standard error is a terminal.
bool progressLineShown();
void drawProgress(std::string_view asciiLine);

// Keys equal for paths that name one existing file (fileNameKey: or one
// name yet to be made in one folder); false when the file, or the folder,
// cannot be found.
// With `time`, also the file's modification time in the host's units (-1:
// not a regular file, or none there), for madeFilesNoOlder.
bool existingFileKey(const std::string& hostPath, std::string& key, long long* time = nullptr);
bool fileNameKey(const std::string& hostPath, std::string& key, long long* time = nullptr);

}  // namespace textio
