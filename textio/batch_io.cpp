/*
 * Gives a batch run its console output and system services, mostly by passing calls on to the
 * platform layer. The work done here is splitting text at line feeds: a path list becomes separate
 * paths, and a run's lines and report become console blocks. printRunOutput builds these blocks in
 * two strings shared by all its calls, so calls must not overlap. It returns the error number of a
 * failed output write, a number that reportOutputFailure can put into words.
 */
#include "textio/batch_io.h"

#include <cstring>

#include "platform/console.h"
#include "platform/console_blocks.h"
#include "platform/host_files.h"
#include "platform/interruption.h"
#include "platform/processors.h"
#include "textio/failure_report.h"

namespace textio {
namespace {

// Each line of `lines` (ended by '\n') converted for the console.
void appendLines(std::string_view lines, std::string& block) {
  while (!lines.empty()) {
    const std::size_t end = lines.find('\n');
    platform::appendConsoleLine(lines.substr(0, end), block);
    // Without a line feed, end is npos and end + 1 would wrap to 0: nothing would be removed and
    // the loop would never end. The whole rest is dropped instead.
    lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
  }
}

// The blocks are made and written by one thread; they keep their capacity.
std::string outputBlock, errorBlock;

}  // namespace

int usableProcessors() { return platform::usableProcessorCount(); }

bool readPathList(const std::string& listPath, std::vector<std::string>& paths, std::string& problem) {
  std::string bytes;
  if (int error = platform::readWholeHostFile(listPath, bytes)) {
    problem = platform::systemErrorText(error);
    return false;
  }
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    // The CR goes before the test for emptiness, so that a blank CRLF line is passed over too:
    // "a\r\n\r\nb" gives "a" and "b".
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) paths.emplace_back(line);
  }
  return true;
}

void noteInterruptions() { platform::noteInterruptions(); }

int interruptionStatus() { return platform::interruptionExitStatus(platform::interruption()); }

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
  // The report is written even when quiet is set or the output was refused; only the output's
  // error is returned.
  if (!output.report.empty()) {
    errorBlock.clear();
    appendLines(output.report, errorBlock);
    platform::writeErrorBlock(errorBlock);
  }
  return error;
}

void reportOutputFailure(int osError) {
  platform::consoleReportLine(std::string("vorlan4: ") + platform::systemErrorText(osError));
  platform::consoleReportLine("vorlan4: severe (38): " +
                              failureMessage(38, ConsoleOutputUnit, "stdout"));
}

void printSummary(std::string_view asciiLine) { platform::consoleReportLine(asciiLine); }

bool progressLineShown() { return platform::errorStreamIsTerminal(); }

void drawProgress(std::string_view asciiLine) { platform::drawProgressLine(asciiLine); }

bool existingFileKey(const std::string& hostPath, std::string& key) {
  return platform::existingFileKey(hostPath, key);
}

bool fileNameKey(const std::string& hostPath, std::string& key) {
  return platform::fileNameKey(hostPath, key);
}

}  // namespace textio
