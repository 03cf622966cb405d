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

// Where the reading of a data file on `unit` stands: `record` 0 while its
// record count is read, else the record being read (1 is the first), of the
// `count` records the count gives. A failure of reading the unit (22, 24,
// 39, 59, 64) in a gathered run (a file of a batch, the module) then adds
// where it stopped to the report's message, after the file's name:
// ": line 12, record 5", ": line 1, the record count", or for an end of
// file amid the records ": line 401, after 200 of the 600 records the count
// gives" (the line: the one read last, or the one that could not be read),
// and puts it in the run's Failure (line, record). The interactive run's
// reports stay as they are. endReading ends it; so does every report.
void noteReading(int unit, int record, int count);
void endReading();

// The normal end of a run: releases every open connection, shows the
// end-of-run notice with exit code 0 and unwinds to main with status 0.
[[noreturn]] void endRun();

}  // namespace textio
