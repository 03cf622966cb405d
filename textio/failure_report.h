// Failure reports and the end of a run.
//
// Every failure ends the run with one report on the error stream:
//   [vorlan4: <operating system's text>]      when the failure carries a host error
//   [<hint line>]                             when the caller gives one
//   vorlan4: severe (NN): <message>
//   <traceback header>                        not in a batch
// In a batch, a message that names no file of its own is followed by
// ", file PATH", the file the batch was analysing. Then every open
// connection is released, the end-of-run notice is shown with exit code 1,
// and RunEnded carries the exit status (the condition value
// C0000000 + NN as far as the system keeps it: its low byte NN on POSIX)
// back to main.
#pragma once

#include <string>
#include <string_view>

namespace textio {

// The message text of a standard failure number with its unit and file
// filled in ("file not found, unit 7, file d:\data\map\abc.txt").
std::string failureMessage(int number, int unit, std::string_view file);

[[noreturn]] void FailureReport(int number, int unit, std::string_view file, int osError = 0,
                                std::string_view hint = {});
// For failures whose message is not of the unit-and-file form.
[[noreturn]] void FailureReportMessage(int number, std::string_view message, int osError = 0);

// The normal end of a run: releases every open connection, shows the
// end-of-run notice with exit code 0 and unwinds to main with status 0.
[[noreturn]] void endRun();

}  // namespace textio
