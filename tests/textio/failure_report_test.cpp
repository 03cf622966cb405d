// A failure report's number, message and file, filled as the report is
// formatted: the same as its line states, in a gathered run (a file of a
// batch, an analysis of the module) and on the console.
#include "textio/failure_report.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/console.h"
#include "textio/run_end.h"
#include "textio/run_output.h"

namespace {

struct ReportCase {
  const char* what;
  std::string gatheredFile;  // the file a batch names; gathered runs only
  std::function<void()> fail;
  int number;
  std::string message, file;
  std::string line;  // the report's line where the message does not read as it ("": the same)
};

// Runs `fail`, gathered into `output` or on the console (its error stream
// thrown away), and returns how it ended.
textio::RunEnded ended(const std::function<void()>& fail, textio::RunOutput* output) {
  std::FILE* err = std::tmpfile();
  platform::consoleUseStreams(nullptr, nullptr, err);
  textio::gatherRunOutput(output);
  textio::RunEnded end{-1, {}};
  try {
    fail();
  } catch (const textio::RunEnded& e) {
    end = e;
  }
  textio::gatherRunOutput(nullptr);
  platform::consoleUseStreams(nullptr, nullptr, nullptr);
  std::fclose(err);
  return end;
}

TEST(FailureReport, NumberMessageAndFileAreWhatTheLineStates) {
  const ReportCase cases[] = {
      {"a file of its own", "batch.txt", [] { textio::FailureReport(29, 7, "d:\\data\\map\\abc.txt"); }, 29,
       "file not found, unit 7, file d:\\data\\map\\abc.txt", "d:\\data\\map\\abc.txt"},
      {"no file of its own: the batch's", "x.pct", [] { textio::FailureReport(30, 8, {}); }, 30,
       "open failure, unit 8, file , file x.pct", "x.pct"},
      {"a message of its own", "m.stt",
       [] { textio::FailureReportMessage(102, "eigen solver failed to converge, status 30001"); }, 102,
       "eigen solver failed to converge, status 30001, file m.stt", "m.stt"},
      {"a message of its own, no file at all", "",
       [] { textio::FailureReportMessage(102, "eigen solver failed to converge, status 30001"); }, 102,
       "eigen solver failed to converge, status 30001", ""},
      {"a message with its unit and file", "batch.txt",
       [] { textio::FailureReportMessage(101, "record count 0 out of range 1 to 500", 7, "m,1.txt"); }, 101,
       "record count 0 out of range 1 to 500, unit 7, file m,1.txt", "m,1.txt"},
      {"after the host's text and a hint", "batch.txt",
       [] { textio::FailureReport(38, 8, "o.pct", EIO, "vorlan4: o.pct is a hint"); }, 38,
       "error during write, unit 8, file o.pct", "o.pct"},
      // the line as it reads ends at a line end in the file's name; the file is whole
      {"a line end in the name", "", [] { textio::FailureReport(29, 7, "a\nb.txt"); }, 29,
       "file not found, unit 7, file a", "a\nb.txt", "vorlan4: severe (29): file not found, unit 7, file a\nb.txt"},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.what);
    textio::RunOutput output;
    output.fileName = c.gatheredFile;
    const textio::RunEnded end = ended(c.fail, &output);
    EXPECT_EQ(end.exitStatus & 0xFF, c.number);
    for (const textio::Failure& failure : {end.failure, output.failure}) {
      EXPECT_EQ(failure.number, c.number);
      EXPECT_EQ(failure.message, c.message);
      EXPECT_EQ(failure.file, c.file);
    }
    // the report's last line is the failure's, and states the same
    const std::string line = c.line.empty() ? "vorlan4: severe (" + std::to_string(c.number) + "): " + c.message : c.line;
    ASSERT_GE(output.report.size(), line.size() + 1);
    EXPECT_EQ(output.report.substr(output.report.size() - line.size() - 1), line + "\n");

    // on the console: no batch's file
    if (!c.gatheredFile.empty()) continue;
    const textio::RunEnded console = ended(c.fail, nullptr);
    EXPECT_EQ(console.failure.number, c.number);
    EXPECT_EQ(console.failure.message, c.message);
    EXPECT_EQ(console.failure.file, c.file);
  }
  // a normal end carries no failure
  const textio::RunEnded normal = ended([] { textio::endRun(); }, nullptr);
  EXPECT_EQ(normal.exitStatus, 0);
  EXPECT_EQ(normal.failure.number, 0);
}

// A failure of reading the unit whose reading is noted says where it
// stopped, in a gathered run only, and only for the failures of reading;
// every report ends the noting. (No file is connected here: the line is
// the first. The batch's cases count the lines of real files.)
TEST(FailureReport, AFailureOfReadingSaysWhereItStoppedInAGatheredRunOnly) {
  struct Case {
    const char* what;
    bool gathered;
    int unit, number;
    std::string message;  // after "unit N, file m.txt"
    int line, record;
  };
  const Case cases[] = {
      {"a syntax error in record 3", true, 7, 59, ": line 1, record 3", 1, 3},
      {"an end of file amid the records", true, 7, 24, ": line 1, after 2 of the 10 records the count gives", 1, 3},
      {"a record too long: the line after the last taken", true, 7, 22, ": line 1, record 3", 1, 3},
      {"no failure of reading", true, 7, 29, "", 0, 0},
      {"another unit", true, 8, 59, "", 0, 0},
      {"the dialogue", false, 7, 59, "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    textio::RunOutput output;
    textio::noteReading(7, 3, 10);
    const textio::RunEnded end = ended([&] { textio::FailureReport(c.number, c.unit, "m.txt"); },
                                       c.gathered ? &output : nullptr);
    EXPECT_EQ(end.failure.message, textio::failureMessage(c.number, c.unit, "m.txt") + c.message);
    EXPECT_EQ(end.failure.file, "m.txt");
    EXPECT_EQ(end.failure.line, c.line);
    EXPECT_EQ(end.failure.record, c.record);
    if (c.gathered) {
      EXPECT_EQ(output.failure.line, c.line);
    }
    // the report ended the noting
    const textio::RunEnded after = ended([] { textio::FailureReport(59, 7, "m.txt"); }, &output);
    EXPECT_EQ(after.failure.line, 0);
    EXPECT_EQ(after.failure.message, textio::failureMessage(59, 7, "m.txt"));
  }
  // the record count
  textio::RunOutput output;
  textio::noteReading(7, 0, 0);
  const textio::RunEnded count = ended([] { textio::FailureReport(24, 7, "m.txt"); }, &output);
  EXPECT_EQ(count.failure.message, "end-of-file during read, unit 7, file m.txt: line 1, the record count");
  EXPECT_EQ(count.failure.record, 0);
}

}  // namespace
