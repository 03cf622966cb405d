/*
 * Serves a batch run with path lists, folder listings, path arithmetic, file ages and console
 * output, mostly over platform calls. The functions that join, cut or examine paths work on the
 * text alone, and take '\' as a separator only where the platform does. What is printed for one
 * input is gathered into a block and written in one call, standard output before standard error.
 */
#include "host/batch_io.h"

#include <cstring>

#include "platform/console.h"
#include "platform/console_blocks.h"
#include "platform/host_files.h"
#include "platform/interruption.h"
#include "platform/processors.h"
#include "textio/failure_report.h"
#include "textio/units.h"

namespace textio {
namespace {

// Each line of `lines` (ended by '\n') converted for the console.
void appendLines(std::string_view lines, std::string& block) {
  while (!lines.empty()) {
    const std::size_t end = lines.find('\n');
    platform::appendConsoleLine(lines.substr(0, end), block);
    lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
  }
}

// The blocks are made and written by one thread; they keep their capacity.
std::string outputBlock, errorBlock;

}  // namespace

int usableProcessors() { return platform::usableProcessorCount(); }

// False has two meanings: with emptyEntry 0 the read failed and problem says why, otherwise
// emptyEntry is the number, from 1, of a blank entry. Paths are appended, and those before a blank
// entry stay: "a\n\nb\n" leaves "a" and gives 2. A separator after the last entry starts no new
// one.
bool readPathList(const std::string& listPath, bool nullSeparated, std::vector<std::string>& paths,
                  std::string& problem, std::size_t& emptyEntry) {
  emptyEntry = 0;
  std::string bytes;
  if (int error = platform::readWholeHostFile(listPath, bytes)) {
    problem = platform::systemErrorText(error);
    return false;
  }
  const char separator = nullSeparated ? '\0' : '\n';
  std::string_view rest = bytes;
  for (std::size_t number = 1; !rest.empty(); ++number) {
    const std::size_t end = rest.find(separator);
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    // Drops the '\r' of a CRLF list; in a null-separated list it belongs to the name.
    if (!nullSeparated && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    const bool blank = nullSeparated ? line.empty() : line.find_first_not_of(" \t") == std::string_view::npos;
    if (blank) {
      emptyEntry = number;
      return false;
    }
    paths.emplace_back(line);
  }
  return true;
}

bool isFolder(const std::string& hostPath) { return platform::isFolder(hostPath); }

bool nothingAt(const std::string& hostPath) { return platform::nothingAt(hostPath); }

bool listFolder(const std::string& hostPath, std::vector<FolderEntry>& entries) {
  std::vector<platform::FolderEntry> found;
  entries.clear();
  // An empty path, which folderOf gives for a bare name, means the current folder.
  if (!platform::listFolder(hostPath.empty() ? std::string(".") : hostPath, found)) return false;
  entries.reserve(found.size());
  for (platform::FolderEntry& entry : found) entries.push_back({std::move(entry.name), entry.folder});
  return true;
}

// Rejoins what folderOf cut: "d/" and "a" give "d/a" without a doubled separator, and an empty
// folder gives the bare name.
std::string pathInFolder(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  if (last == '/' || last == platform::pathSeparator()) return folder + name;
  return folder + platform::pathSeparator() + name;
}

std::string folderOf(const std::string& hostPath) {
  const char separator = platform::pathSeparator();
  std::size_t cut = hostPath.find_last_of(separator == '/' ? "/" : "/\\");
  if (cut == std::string::npos) return {};
  // The separator is kept, so "/a" gives "/" and "d/a" gives "d/".
  return hostPath.substr(0, cut == 0 ? 1 : cut + 1);
}

namespace {

bool isSeparator(char c) { return c == '/' || (c == '\\' && platform::pathSeparator() == '\\'); }

}  // namespace

// Counts the drive letter, separators and "./" steps before the first real name: "/./a" gives 3,
// "./out" gives 2 and "../a" gives 0, since ".." is not skipped.
std::size_t leadingRootLength(std::string_view hostPath) {
  std::size_t at = 0;
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (platform::pathSeparator() == '\\' && hostPath.size() >= 2 && hostPath[1] == ':' && letter(hostPath[0])) at = 2;
  for (;;) {
    if (at < hostPath.size() && isSeparator(hostPath[at]))
      ++at;
    else if (at + 1 < hostPath.size() && hostPath[at] == '.' && isSeparator(hostPath[at + 1]))
      at += 2;
    else
      return at;
  }
}

bool goesUp(std::string_view hostPath) {
  std::size_t start = 0;
  // Runs one past the end so that the last part is tested too: "a/.." is true, "a..b" is not.
  // Nothing is resolved, so "a/../b" is true as well.
  for (std::size_t at = 0; at <= hostPath.size(); ++at) {
    if (at < hostPath.size() && !isSeparator(hostPath[at])) continue;
    if (hostPath.substr(start, at - start) == "..") return true;
    start = at + 1;
  }
  return false;
}

// The prefix has 9 characters and the suffix 4, so a size above 13 requires something between
// them.
bool isTemporaryFileName(std::string_view name) {
  // The form of the names that platform/ gives temporary files.
  return name.size() > 13 && name.starts_with(".vorlan4-") && name.ends_with(".tmp");
}

// A file whose age cannot be had counts as not old enough.
bool modifiedLongerAgoThan(const std::string& hostPath, double seconds) {
  double age = 0;
  return platform::regularFileAge(hostPath, age) && age > seconds;
}

// Equal times pass. A made file whose time cannot be had gives false; an empty list gives true.
bool madeFilesNoOlder(long long dataTime, const std::vector<std::string>& madePaths) {
  for (const std::string& made : madePaths) {
    long long madeTime = 0;
    if (!platform::regularFileTime(made, madeTime) || madeTime < dataTime) return false;
  }
  return true;
}

void noteInterruptions() { platform::noteInterruptions(); }

int interruptionStatus() { return platform::interruptionExitStatus(platform::interruption()); }

// Quiet drops the heading and the lines but not the report, which is written even when standard
// output failed; the error returned is that of standard output alone.
int printRunOutput(std::string_view hostPath, const RunOutput& output, bool quiet) {
  int error = 0;
  if (!quiet) {
    outputBlock.assign("==> ");
    platform::appendHostText(hostPath, outputBlock);
    outputBlock.append(" <==");
    platform::appendLineEnd(outputBlock);
    appendLines(output.lines, outputBlock);
    error = platform::writeOutputBlock(outputBlock);
  }
  if (!output.report.empty()) {
    errorBlock.clear();
    appendLines(output.report, errorBlock);
    platform::writeErrorBlock(errorBlock);
  }
  return error;
}

void reportOutputFailure(int osError) {
  writeFailureReport(38, ConsoleOutputUnit, "stdout", osError);
}

bool outputReaderHasGone(int osError) { return platform::readerHasGone(osError); }

void printSummary(std::string_view asciiLine) { platform::consoleReportLine(asciiLine); }

void printErrorLine(std::string_view line) {
  errorBlock.clear();
  platform::appendHostText(line, errorBlock);
  platform::appendLineEnd(errorBlock);
  platform::writeErrorBlock(errorBlock);
}

bool progressLineShown() { return platform::errorStreamIsTerminal(); }

void drawProgress(std::string_view asciiLine) { platform::drawProgressLine(asciiLine); }

bool existingFileKey(const std::string& hostPath, std::string& key, long long* time) {
  return platform::existingFileKey(hostPath, key, time);
}

bool fileNameKey(const std::string& hostPath, std::string& key, long long* time) {
  return platform::fileNameKey(hostPath, key, time);
}

}  // namespace textio
