#include "host/archive_io.h"

#include "platform/console.h"
#include "platform/console_blocks.h"
#include "platform/filesystem.h"
#include "textio/failure_report.h"
#include "textio/open_failure.h"

namespace textio {

bool readFileToCompare(const std::string& hostPath, int unit, std::string_view reportName, std::size_t limit,
                       std::string& bytes) {
  // A folder, a FIFO or a device is not read: a FIFO would hold the read
  // until something writes to it. A file is read only as far as it can be
  // the same as the bytes it is compared with, so that any size costs the
  // same memory.
  const int error = platform::readHostFileUpTo(hostPath, limit, bytes);
  if (error == 0) return true;
  const platform::FileAnswer answer = platform::hostErrorAnswer(error);
  if (answer == platform::FileAnswer::NotFound) return false;
  if (platform::isNotRegularFileError(error))
    FailureReport(30, unit, reportName, 0,
                  "vorlan4: " + std::string(reportName) + " is not a regular file, so nothing is compared with it");
  FailureReport(openFailureNumber(answer), unit, reportName,
                answer == platform::FileAnswer::OtherRefusal ? error : 0);
}

int makeOutputFolders(const std::string& hostPath, std::string& problem) {
  const int error = platform::makeHostFolders(hostPath);
  if (error == 0) return 0;
  problem = platform::systemErrorText(error);
  return openFailureNumber(platform::hostErrorAnswer(error));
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
  // Named on the command line: its links are followed, as a shell
  // redirection follows them.
  platform::OutputPlace place;
  place.relative = hostPath;
  place.explicitTarget = true;
  file_ = platform::openReplacement(place);
  if (file_.answer != platform::FileAnswer::Done || file_.readOnly) {
    const int error = file_.readOnly ? 0 : file_.osError;
    problem = error != 0 ? platform::systemErrorText(error)
              : !file_.hint.empty() ? file_.hint
              : file_.readOnly || file_.answer == platform::FileAnswer::AccessDenied
                  ? "permission denied"
              : file_.answer == platform::FileAnswer::NotFound ? "no such folder"
                                                               : "not a name this system takes";
    platform::abandonReplacement(file_);
    return false;
  }
  open_ = true;
  return true;
}

void SummaryFile::append(std::string_view bytes) {
  pending_.append(bytes);
  if (pending_.size() < (1u << 16)) return;
  if (error_ == 0) error_ = platform::writeFileBytes(file_.fd, pending_);
  pending_.clear();
}

bool SummaryFile::finish(std::string& problem) {
  if (!open_) return false;
  open_ = false;
  if (error_ == 0) error_ = platform::writeFileBytes(file_.fd, pending_);
  pending_.clear();
  if (error_ == 0) error_ = platform::flushTemporary(file_);
  const int closeError = platform::closeFile(file_.fd);
  file_.fd = -1;
  if (error_ == 0) error_ = closeError;
  if (error_ == 0) error_ = platform::replaceWithTemporary(file_);
  if (error_ == 0) return true;
  platform::abandonReplacement(file_);
  problem = error_ == platform::RefusedInPlace ? file_.hint : platform::systemErrorText(error_);
  return false;
}

SummaryFile::~SummaryFile() {
  if (!open_) return;
  platform::abandonReplacement(file_);
}

}  // namespace textio
