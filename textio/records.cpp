// Records of the console and of connected files, for the free-form reader,
// and finished lines for the console.
#include "textio/records.h"

#include "platform/console.h"
#include "textio/connection.h"
#include "textio/failure_report.h"

namespace textio {

void fetchRecord(int unit, std::string& record) {
  if (unit == ConsoleInputUnit) {
    int osError = 0;
    switch (platform::consoleReadLine(record, osError)) {
      case platform::ConsoleRead::Line:
        return;
      case platform::ConsoleRead::EndOfInput:
        FailureReport(24, unit, "stdin");
      case platform::ConsoleRead::NotConvertible:
        FailureReport(64, unit, "stdin");
      case platform::ConsoleRead::Failed:
        FailureReport(39, unit, "stdin", osError);
    }
  }
  if (!readFileRecord(unit, record)) FailureReport(24, unit, connectedFileName(unit));
}

void emitConsoleLine(std::string_view cp932Line) {
  if (int error = platform::consoleWriteLine(cp932Line))
    FailureReport(38, ConsoleOutputUnit, "stdout", error);
}

}  // namespace textio
