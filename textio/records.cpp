// Records of the console and of connected files, for the free-form reader,
// and finished lines for the console.
#include "textio/records.h"

#include "platform/console.h"
#include "textio/connection.h"
#include "textio/failure_report.h"
#include "textio/run_output.h"
#include "textio/units.h"

namespace textio {

std::string_view fetchRecord(int unit, std::string& consoleLine) {
  if (unit == ConsoleInputUnit) {
    int osError = 0;
    // Every FailureReport throws RunEnded, so no case falls into the next and a failed console
    // read never reaches the file read below.
    switch (platform::consoleReadLine(consoleLine, osError)) {
      case platform::ConsoleRead::Line:
        return consoleLine;
      case platform::ConsoleRead::EndOfInput:
        FailureReport(24, unit, "stdin");
      case platform::ConsoleRead::NotConvertible:
        FailureReport(64, unit, "stdin");
      case platform::ConsoleRead::Failed:
        FailureReport(39, unit, "stdin", osError);
    }
  }
  std::string_view record;
  if (!readFileRecordInPlace(unit, record)) FailureReport(24, unit, connectedFileName(unit));
  return record;
}

namespace {
// One per thread, so that runs side by side gather their lines apart; null sends lines straight to
// the console.
thread_local RunOutput* gathered = nullptr;
}  // namespace

// Keeps the bare pointer for the calling thread only: `output` must outlive its use here, and null
// ends the gathering.
void gatherRunOutput(RunOutput* output) { gathered = output; }
RunOutput* gatheredRunOutput() { return gathered; }

void emitConsoleLine(std::string_view cp932Line) {
  if (gathered != nullptr) {
    gathered->lines.append(cp932Line).push_back('\n');
    return;
  }
  // Nonzero is the error code for the report.
  if (int error = platform::consoleWriteLine(cp932Line))
    FailureReport(38, ConsoleOutputUnit, "stdout", error);
}

}  // namespace textio
