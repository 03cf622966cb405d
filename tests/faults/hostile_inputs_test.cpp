// Hostile replies and data files against the executable: names that climb
// out of the drive, NUL bytes, unterminated quotes, values and repeat counts
// at the 32-bit limits, record counts out of range. Every run ends with its
// report and exit status, and nothing changes but the score file; a file
// beside the drive folder stays untouched whatever the name says.
#include <ostream>
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>

#include "faults/fault_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

struct Hostile {
  const char* what;
  std::string replies;
  std::string data;     // written as d:\data\map\h.txt when not empty
  int status;
  const char* report;   // the start of the report line's message, when status != 0
  const char* scoreAt;  // the score file a normal run writes, below the drive
};

// ctest lists a case by what it is, not by its bytes.
void PrintTo(const Hostile& c, std::ostream* out) { *out << c.what; }

std::string channels(const std::string& value) {
  std::string line;
  for (int c = 0; c < 64; ++c) line += value + " ";
  return line + "\n";
}

const std::string twoRecords = "2\n1\n" + channels("5") + "2\n" + channels("-7");

const Hostile cases[] = {
    {"name climbing out of the drive stays at its root", "1\n..\\..\\..\\h\n", "", 0, "",
     "h.pct"},
    // A slash ends the reply before any value: the name stays all NUL bytes
    // and the data path is the map folder itself, which no file can be.
    {"host path as the name ends the reply at its slash", "1\n/etc/passwd\n", "", 30,
     "open failure, unit 7, file d:\\data\\map", nullptr},
    {"NUL byte inside a value", "1\nh\n", "2\n1\n5\0" "5 63*1\n2\n64*1\n"s, 59,
     "list-directed I/O syntax error, unit 7", nullptr},
    // A delimited value goes on over record ends: without its closing
    // delimiter it runs into the end of its source.
    {"unterminated quote for an integer", "1\nh\n", "2\n'1\n" + channels("1"), 24,
     "end-of-file during read, unit 7", nullptr},
    {"unterminated quote in the name reply", "1\n'h\n", twoRecords, 24,
     "end-of-file during read, unit 5, file stdin", nullptr},
    {"channel values near the 32-bit limits", "1\nh\n",
     "2\n1\n" + channels("99999999") + "2\n" + channels("-99999999"), 0, "", "data/map/h.pct"},
    // At the limits the single-precision sums of squares of the solver
    // overflow; the iteration cannot converge and the run says so.
    {"channel values at the 32-bit limits", "1\nh\n",
     "2\n1\n" + channels("2147483647") + "2\n" + channels("-2147483648"), 102,
     "eigen solver failed to converge, status 30001", nullptr},
    {"channel value one past the limit", "1\nh\n", "1\n1\n2147483648 63*0\n", 64,
     "input conversion error, unit 7", nullptr},
    // Unused repetitions are discarded; one record gives not-a-number shares.
    {"repeat count at the 32-bit limit", "1\nh\n", "1\n1\n2147483647*3\n", 0, "",
     "data/map/h.pct"},
    // The count is read as an integer is.
    {"repeat count past the limit", "1\nh\n", "1\n1\n2147483648*3\n", 64,
     "input conversion error, unit 7", nullptr},
    {"record count at the 32-bit limit", "1\nh\n", "2147483647\n" + twoRecords.substr(2), 24,
     "end-of-file during read, unit 7", nullptr},
    {"negative record count", "1\nh\n", "-2147483648\n", 101,
     "record count -2147483648 out of range 1 to 500", nullptr},
    {"data kind at the 32-bit limit has no suffix", "2147483647\nh\n", twoRecords, 29,
     "file not found, unit 7", nullptr},
};

class HostileInputs : public ::testing::TestWithParam<Hostile> {};

TEST_P(HostileInputs, EndWithTheirReportAndChangeOnlyTheScoreFile) {
  const Hostile& c = GetParam();
  const fs::path drive = fault_support::makeDrive();
  const fs::path beside = drive.parent_path() / "outside";
  fs::create_directories(beside);
  fault_support::writeFileBytes(beside / "h.txt", twoRecords);
  fault_support::writeFileBytes(drive / "h.txt", twoRecords);
  if (!c.data.empty()) fault_support::writeFileBytes(drive / "data" / "map" / "h.txt", c.data);
  auto expected = fault_support::snapshot(drive);
  const auto outside = fault_support::snapshot(beside);

  fault_support::FaultRun run;
  run.replies = c.replies;
  run.driveD = drive;
  run.env = {{"VORLAN4_DRIVE_D", drive.string()}, {"VORLAN4_CONSOLE_ENCODING", "cp932"}};
  const auto result = fault_support::runToEnd(run);

  EXPECT_EQ(result.exitStatus, c.status) << result.err;
  if (c.status != 0) {
    const std::string line =
        "vorlan4: severe (" + std::to_string(c.status) + "): " + std::string(c.report);
    EXPECT_NE(result.err.find(line), std::string::npos) << result.err;
  } else {
    EXPECT_EQ(result.err, "");
  }
  auto after = fault_support::snapshot(drive);
  if (c.scoreAt) {
    EXPECT_EQ(after.count(c.scoreAt), 1u) << "the score file " << c.scoreAt;
    after.erase(c.scoreAt);
  }
  EXPECT_EQ(after, expected);
  EXPECT_EQ(fault_support::snapshot(beside), outside);
  fault_support::removeDrive(drive);
}

INSTANTIATE_TEST_SUITE_P(Table, HostileInputs, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Hostile>& param) {
                           std::string name;
                           for (const char* p = param.param.what; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

}  // namespace
