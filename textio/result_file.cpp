/*
 * Writes result files and hands library loading, program continuation and text conversion to the
 * platform layer. A file named in the program's form is written directly, and the step that failed
 * picks the failure number; one named by a host path goes through replaceHostFile. Both pass
 * ResultUnit on for the reports.
 */
#include "textio/result_file.h"

#include "platform/encoding.h"
#include "platform/module.h"
#include "platform/result_file.h"
#include "textio/connection.h"
#include "textio/failure_report.h"
#include "textio/open_failure.h"
#include "textio/units.h"

namespace textio {

void writeResultFile(std::string_view name, std::string_view bytes) {
  const platform::WrittenFile file = platform::writeWholeFile(name, bytes);
  switch (file.failedAt) {
    case platform::WrittenFile::Step::Done: return;
    case platform::WrittenFile::Step::Open: {
      // An empty hint stays empty, so that the report never gets the bare prefix.
      const std::string hint = file.hint.empty() ? std::string() : "vorlan4: " + file.hint;
      FailureReport(openFailureNumber(file.answer), ResultUnit, file.reportName, file.osError, hint);
    }
    case platform::WrittenFile::Step::Write:
      FailureReport(38, ResultUnit, file.reportName, file.osError);
    case platform::WrittenFile::Step::Close:
      FailureReport(28, ResultUnit, file.reportName, file.osError);
  }
}

void writeResultHostFile(const std::string& hostPath, std::string_view reportName, std::string_view bytes) {
  replaceHostFile(ResultUnit, hostPath, reportName, bytes);
}

void* programLibraryFunction(const char* library, const char* function, std::string& problem) {
  return platform::moduleFunction(library, function, problem);
}

bool programLoadsLibraries() { return platform::modulesLoadable(); }

void continueInProgram(const char* program, const char* const* argv, std::string& problem) {
  platform::continueInProgram(program, const_cast<char**>(argv), problem);
}

std::string utf8Text(std::string_view cp932) {
  std::string utf8;
  if (platform::cp932ToUtf8(cp932, utf8)) return utf8;
  // One character that fails costs the whole text its non-ASCII bytes; a second byte below 0x80
  // stays, so 0x83 0x5C becomes '?' and 0x5C.
  utf8.assign(cp932);
  for (char& byte : utf8)
    if (static_cast<unsigned char>(byte) >= 0x80) byte = '?';
  return utf8;
}

}  // namespace textio
