// Faults of the console, met by the executable as a separate process:
// standard input that ends at either question, standard output that is
// closed or a full device, typed bytes the console encoding rejects. Each
// run ends with its one report and exit status and leaves the drive as it
// was.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "faults/fault_process.h"

namespace {

using fault_support::FaultRun;
using fault_support::Output;

class ConsoleFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    drive_ = fault_support::makeDrive();
    fault_support::writeFileBytes(drive_ / "data" / "map" / "at1.txt",
                              fault_support::referenceData("at_n001", "at1.txt"));
    before_ = fault_support::snapshot(drive_);
  }
  void TearDown() override {
    EXPECT_EQ(fault_support::snapshot(drive_), before_) << "the run changed the drive";
    fault_support::removeDrive(drive_);
  }
  FaultRun run(const std::string& replies, const std::string& encoding = "cp932") {
    FaultRun r;
    r.replies = replies;
    r.driveD = drive_;
    r.env = {{"VORLAN4_DRIVE_D", drive_.string()}, {"VORLAN4_CONSOLE_ENCODING", encoding}};
    return r;
  }

  std::filesystem::path drive_;
  std::map<std::string, std::string> before_;
};

std::string reportLine(int number, const std::string& message) {
  return "vorlan4: severe (" + std::to_string(number) + "): " + message + "\n";
}

TEST_F(ConsoleFaults, InputEndingAtEitherQuestionIsEndOfFileOnTheConsoleInput) {
  for (const char* replies : {"", "1\n", "1"}) {
    SCOPED_TRACE(std::string("replies '") + replies + "'");
    const auto result = fault_support::runToEnd(run(replies));
    EXPECT_EQ(result.exitStatus, 24);
    EXPECT_EQ(result.err.rfind(reportLine(24, "end-of-file during read, unit 5, file stdin"), 0), 0u)
        << result.err;
  }
}

TEST_F(ConsoleFaults, ClosedInputIsAFailedReadOfTheConsoleInput) {
  FaultRun r = run("");
  r.closeInput = true;
  const auto result = fault_support::runToEnd(r);
  EXPECT_EQ(result.exitStatus, 39);
  EXPECT_EQ(result.err.rfind(std::string("vorlan4: ") + std::strerror(EBADF) + "\n" +
                                 reportLine(39, "error during read, unit 5, file stdin"),
                             0),
            0u)
      << result.err;
}

TEST_F(ConsoleFaults, OutputClosedOrFullIsAWriteFailureOfTheConsoleOutput) {
  struct Case {
    Output output;
    int error;
  };
  for (const Case& c : {Case{Output::Closed, EBADF}, Case{Output::FullDevice, ENOSPC}}) {
    SCOPED_TRACE(std::strerror(c.error));
    FaultRun r = run("1\nat1\n");
    r.output = c.output;
    const auto result = fault_support::runToEnd(r);
    EXPECT_EQ(result.exitStatus, 38);
    EXPECT_EQ(result.err.rfind(std::string("vorlan4: ") + std::strerror(c.error) + "\n" +
                                   reportLine(38, "error during write, unit 6, file stdout"),
                               0),
              0u)
        << result.err;
  }
}

TEST_F(ConsoleFaults, RepliesThatDoNotConvertAreAConversionFailureOfTheConsoleInput) {
  // Invalid UTF-8 at either question, and a character code page 932 lacks.
  for (const char* replies : {"\xff\n", "1\n\x80" "abc\n", "1\n\xf0\x9f\x98\x80\n"}) {
    SCOPED_TRACE(replies);
    const auto result = fault_support::runToEnd(run(replies, "utf-8"));
    EXPECT_EQ(result.exitStatus, 64);
    EXPECT_EQ(result.err.rfind(reportLine(64, "input conversion error, unit 5, file stdin"), 0), 0u)
        << result.err;
  }
  // A code page 932 console passes the same bytes on untouched: the reply is
  // read, and only the file name, which has no host form, is refused.
  const auto result = fault_support::runToEnd(run("1\n\x80" "abc\n", "cp932"));
  EXPECT_EQ(result.exitStatus, 43) << result.err;
}

}  // namespace
