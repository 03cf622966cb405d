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
// back to main, with the failure's number, message and file as its report
// states them (textio/run_end.h); a run that gathers its output has them
// in its RunOutput as well.
#pragma once

#include <string>
#include <string_view>

namespace textio {

// The message text of a standard failure number with its unit and file
// filled in ("file not found, unit 7, file d:\data\map\abc.txt").
std::string failureMessage(int number, int unit, std::string_view file);

[[noreturn]] void FailureReport(int number, int unit, std::string_view file, int osError = 0,
                                std::string_view hint = {});
// For failures whose message is not of the unit-and-file form: one that
// names no file, and one whose message is followed by its unit and file
// ("record count 0 out of range 1 to 500" + ", unit 7, file NAME").
[[noreturn]] void FailureReportMessage(int number, std::string_view message, int osError = 0);
[[noreturn]] void FailureReportMessage(int number, std::string_view message, int unit, std::string_view file);

// The report of a failure that ends no run (a batch's standard output that
// refused its lines): the host's error text where there is one, then the
// failure's line, on the error stream.
void writeFailureReport(int number, int unit, std::string_view file, int osError);

// The normal end of a run: releases every open connection, shows the
// end-of-run notice with exit code 0 and unwinds to main with status 0.
[[noreturn]] void endRun();

}  // namespace textio
