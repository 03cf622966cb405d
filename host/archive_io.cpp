/*
 * Reads old files for comparing, makes output folders, prints check lines and writes a summary
 * file. Platform errors become either a failure report that ends the run or text handed back to
 * the caller. SummaryFile is used in the order open, append, finish; it keeps its first write
 * error until finish, so append has nothing to return. Destroying it before finish closes the file
 * and removes any temporary one.
 */
#include "host/archive_io.h"

#include "platform/console.h"
#include "platform/console_blocks.h"
#include "platform/filesystem.h"
#include "textio/failure_report.h"
#include "textio/open_failure.h"

namespace textio {

bool readFileToCompare(const std::string& hostPath, int unit, std::string_view reportName,
                       std::string& bytes) {
  // A folder, a FIFO or a device is not read: a FIFO would hold the read
  // until something writes to it.
  long long time = 0;
  std::string key;
  // A missing path fails the first test too; the second tells it apart, so it goes on to the read
  // and comes back as false through NotFound.
  if (!platform::regularFileTime(hostPath, time) && platform::existingFileKey(hostPath, key))
    FailureReport(30, unit, reportName, 0,
                  "vorlan4: " + std::string(reportName) + " is not a regular file, so nothing is compared with it");
  const int error = platform::readWholeHostFile(hostPath, bytes);
  if (error == 0) return true;
  const platform::FileAnswer answer = platform::hostErrorAnswer(error);
  if (answer == platform::FileAnswer::NotFound) return false;
  FailureReport(openFailureNumber(answer), unit, reportName,
                answer == platform::FileAnswer::OtherRefusal ? error : 0);
}

int makeOutputFolders(const std::string& hostPath, std::string& problem) {
  const int error = platform::makeHostFolders(hostPath);
  if (error == 0) return 0;
  problem = platform::systemErrorText(error);
  return openFailureNumber(platform::hostErrorAnswer(error));
}

void makeFolderOf(const std::string& hostPath, int unit, std::string_view reportName) {
  // For "out/a.txt" the cut is at 3 and "out" is made. A bare name or a file directly under the
  // root has no folder to make.
  const std::size_t length = hostPath.find_last_of(platform::pathSeparator() == '/' ? "/" : "/\\");
  if (length == std::string::npos || length == 0) return;
  const int error = platform::makeHostFolders(hostPath.substr(0, length));
  if (error == 0) return;
  const platform::FileAnswer answer = platform::hostErrorAnswer(error);
  FailureReport(openFailureNumber(answer), unit, reportName, error);
}

bool folderIsWithin(const std::string& inner, const std::string& outer) {
  std::string outerKey;
  std::vector<std::string> innerKeys;
  if (!platform::existingFileKey(outer, outerKey) || !platform::folderKeysUpward(inner, innerKeys))
    return false;
  for (const std::string& key : innerKeys)
    if (key == outerKey) return true;
  return false;
}

int printCheckLine(std::string_view hostLine, const RunOutput& output, bool quiet) {
  std::string block;
  int error = 0;
  if (!quiet && !hostLine.empty()) {
    platform::appendHostText(hostLine, block);
    platform::appendLineEnd(block);
    error = platform::writeOutputBlock(block);
  }
  if (!output.report.empty()) {
    block.clear();
    // A last line without '\n' gives npos: substr takes the whole rest, and removing all of it
    // ends the loop.
    for (std::string_view lines = output.report; !lines.empty();) {
      const std::size_t end = lines.find('\n');
      platform::appendConsoleLine(lines.substr(0, end), block);
      lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
    }
    platform::writeErrorBlock(block);
  }
  return error;
}

bool SummaryFile::open(const std::string& hostPath, std::string& problem) {
  file_ = platform::openReplacement(hostPath);
  if (file_.answer != platform::FileAnswer::Done || file_.readOnly) {
    if (file_.fd >= 0) platform::closeFile(file_.fd);
    // A read-only file is refused even when the answer is Done, so osError is left out and the
    // wording is fixed.
    const int error = file_.readOnly ? 0 : file_.osError;
    problem = error != 0 ? platform::systemErrorText(error)
              : file_.readOnly || file_.answer == platform::FileAnswer::AccessDenied
                  ? "permission denied"
              : file_.answer == platform::FileAnswer::NotFound ? "no such folder"
                                                               : "not a name this system takes";
    return false;
  }
  open_ = true;
  // A direct file is written in place with no temporary, so its old content goes first; a failure
  // here surfaces in finish.
  if (file_.direct) error_ = platform::cutFileToStart(file_.fd);
  return true;
}

void SummaryFile::append(std::string_view bytes) {
  pending_.append(bytes);
  if (pending_.size() < (1u << 16)) return;
  // After an error nothing more is written, but pending_ is still emptied, so it does not keep
  // growing.
  if (error_ == 0) error_ = platform::writeFileBytes(file_.fd, pending_);
  pending_.clear();
}

bool SummaryFile::finish(std::string& problem) {
  if (!open_) return false;
  // Cleared before the close so that the destructor does not close the descriptor a second time.
  open_ = false;
  if (error_ == 0) error_ = platform::writeFileBytes(file_.fd, pending_);
  pending_.clear();
  const int closeError = platform::closeFile(file_.fd);
  if (error_ == 0) error_ = closeError;
  // Replacing waits until the write and the close have both succeeded, so a partial temporary is
  // not put in place.
  if (error_ == 0 && !file_.direct) error_ = platform::replaceWithTemporary(file_);
  if (error_ == 0) return true;
  if (!file_.direct) platform::removeHostFile(file_.temporaryPath);
  problem = platform::systemErrorText(error_);
  return false;
}

SummaryFile::~SummaryFile() {
  if (!open_) return;
  platform::closeFile(file_.fd);
  if (!file_.direct) platform::removeHostFile(file_.temporaryPath);
}

}  // namespace textio
