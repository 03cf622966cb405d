// Failure reports and the end of a run.
#include "textio/failure_report.h"

#include <algorithm>

#include "platform/console.h"
#include "textio/connection.h"
#include "textio/run_end.h"
#include "textio/run_output.h"

namespace textio {
namespace {

const char* messageTemplate(int number) {
  switch (number) {
    case 9: return "permission to access file denied";
    case 22: return "input record too long";
    case 24: return "end-of-file during read";
    case 28: return "CLOSE error";
    case 29: return "file not found";
    case 30: return "open failure";
    case 38: return "error during write";
    case 39: return "error during read";
    case 42: return "no such device";
    case 43: return "file name specification error";
    case 47: return "write to READONLY file";
    case 59: return "list-directed I/O syntax error";
    case 63: return "output conversion error";
    case 64: return "input conversion error";
    default: return "run-time failure";
  }
}

// The traceback header: columns Image, PC, Routine, Line and Source at
// widths 19, 10, 19, 12 and 19. This build keeps no traceback information,
// so the header stands alone.
std::string tracebackHeader() {
  struct Column { const char* name; size_t width; };
  static const Column columns[] = {{"Image", 19}, {"PC", 10}, {"Routine", 19}, {"Line", 12},
                                   {"Source", 19}};
  std::string header;
  for (const Column& column : columns) {
    std::string field = column.name;
    field.resize(column.width, ' ');
    header += field;
  }
  while (!header.empty() && header.back() == ' ') header.pop_back();
  return header;
}

// A line of the report: on the error stream, or into the run's gathered
// output.
void reportLine(std::string_view cp932Line) {
  if (RunOutput* output = gatheredRunOutput()) {
    output->report.append(cp932Line).push_back('\n');
    return;
  }
  platform::consoleReportLine(cp932Line);
}

void endNotice(int exitCode) {
  if (gatheredRunOutput() == nullptr) platform::consoleEndNotice(exitCode);
}

// The line of the host's error text, and the failure's own line.
std::string hostErrorLine(int osError) { return std::string("vorlan4: ") + platform::systemErrorText(osError); }
std::string failureLine(int number, std::string_view message) {
  return "vorlan4: severe (" + std::to_string(number) + "): " + std::string(message);
}

// The reading that noteReading noted, in the runs of this thread.
struct ReadingPlace {
  int unit = 0;  // 0: no reading noted
  int record = 0;
  int count = 0;
};
thread_local ReadingPlace reading;

// Where a failure of reading stopped: the line and the record (Failure's).
struct ReadingStop {
  int line = 0;
  int record = 0;
};

// Where a failure of reading stopped the noted reading, and the words the
// report's message ends with; line 0 and nothing for another failure.
ReadingStop stopOfReading(int number, int unit, std::string& words) {
  ReadingStop stop;
  if (reading.unit == 0 || reading.unit != unit) return stop;
  const long long taken = static_cast<long long>(recordsTaken(unit));
  switch (number) {
    case 22:  // the line too long, and a refused read, are those after the last taken
    case 39: stop.line = static_cast<int>(std::min<long long>(taken + 1, 0x7fffffff)); break;
    case 24:  // an end of file: after the last line, or in an empty file's first
    case 59:
    case 64: stop.line = static_cast<int>(std::min<long long>(std::max<long long>(taken, 1), 0x7fffffff)); break;
    default: return stop;
  }
  stop.record = reading.record;
  words = ": line " + std::to_string(stop.line);
  if (stop.record == 0)
    words += ", the record count";
  else if (number == 24)
    words += ", after " + std::to_string(stop.record - 1) + " of the " + std::to_string(reading.count) +
             (reading.count == 1 ? " record" : " records") + " the count gives";
  else
    words += ", record " + std::to_string(stop.record);
  return stop;
}

// A gathered run is one file of a batch: its report says which file it
// belongs to, where its message names none, and has no traceback header, so
// that each failed file is one report line. `file`: the file the message
// names at its end (before where a reading stopped), where `namesFile`.
[[noreturn]] void report(int number, std::string_view message, std::string_view file, bool namesFile,
                         int osError, std::string_view hint, ReadingStop stop = {}) {
  if (osError != 0) reportLine(hostErrorLine(osError));
  if (!hint.empty()) reportLine(hint);
  RunOutput* gathered = gatheredRunOutput();
  Failure failure;
  failure.number = number;
  failure.message = message;
  failure.file = file;
  failure.hostError = osError;
  failure.line = stop.line;
  failure.record = stop.record;
  if (gathered != nullptr && !namesFile && !gathered->fileName.empty()) {
    failure.message.append(", file ").append(gathered->fileName);
    failure.file = gathered->fileName;
  }
  reportLine(failureLine(number, failure.message));
  failure.message.erase(std::min(failure.message.find('\n'), failure.message.size()));
  if (gathered == nullptr)
    reportLine(tracebackHeader());
  else
    gathered->failure = failure;
  releaseAllFiles();
  endNotice(1);
  throw RunEnded{platform::failureExitStatus(number), std::move(failure)};
}

}  // namespace

void noteReading(int unit, int record, int count) { reading = {unit, record, count}; }
void endReading() { reading = {}; }

std::string failureMessage(int number, int unit, std::string_view file) {
  return std::string(messageTemplate(number)) + ", unit " + std::to_string(unit) + ", file " +
         std::string(file);
}

void FailureReport(int number, int unit, std::string_view file, int osError,
                   std::string_view hint) {
  std::string words;
  const ReadingStop stop = gatheredRunOutput() != nullptr ? stopOfReading(number, unit, words) : ReadingStop();
  endReading();
  report(number, failureMessage(number, unit, file) + words, file, !file.empty(), osError, hint, stop);
}

void FailureReportMessage(int number, std::string_view message, int osError) {
  endReading();
  report(number, message, {}, false, osError, {});
}

void FailureReportMessage(int number, std::string_view message, int unit, std::string_view file) {
  endReading();
  report(number, std::string(message) + ", unit " + std::to_string(unit) + ", file " + std::string(file), file,
         true, 0, {});
}

void writeFailureReport(int number, int unit, std::string_view file, int osError) {
  if (osError != 0) platform::consoleReportLine(hostErrorLine(osError));
  platform::consoleReportLine(failureLine(number, failureMessage(number, unit, file)));
}

void endRun() {
  releaseAllFiles();
  endNotice(0);
  throw RunEnded{0, {}};
}

}  // namespace textio
