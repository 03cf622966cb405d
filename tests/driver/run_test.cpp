// Whole runs in this process on small map files made by the tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <vector>

#include "driver/in_process_run.h"
#include "driver/process_runner.h"

namespace fs = std::filesystem;
using testing_support::makeDrive;
using testing_support::readFileBytes;
using testing_support::InProcessResult;
using testing_support::runInProcess;
using testing_support::UnprivilegedScope;
using testing_support::writeFileBytes;

namespace {

// A map file: the count, then per record its label line and one line of 64
// channel values that vary smoothly over the channels and records.
std::string mapFile(int count, int records, const std::string& lineEnd = "\n") {
  std::ostringstream out;
  out << count << lineEnd;
  for (int r = 1; r <= records; ++r) {
    out << r << lineEnd;
    for (int c = 1; c <= 64; ++c) out << (c == 1 ? "" : " ") << (30 + c + (r * c) % 17 + r % 5);
    out << lineEnd;
  }
  return out.str();
}

std::vector<std::string> lines(const std::string& bytes) {
  std::vector<std::string> result;
  std::istringstream in(bytes);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

TEST(Run, WholeAnalysisPrintsTheReportAndWritesOneLinePerRecord) {
  auto drive = makeDrive("whole");
  writeFileBytes(drive / "data/map/m.txt", mapFile(12, 12));
  auto run = runInProcess("1\nm\n", drive);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.err, "");
  auto printed = lines(run.out);
  ASSERT_EQ(printed.size(), 8u + 2 + 62 + 2);
  EXPECT_EQ(printed[8], " na:           12");
  EXPECT_EQ(printed.back().substr(0, 33), " d:\\data\\map\\m.pct" + std::string(15, ' '));
  auto scores = readFileBytes(drive / "data/map/m.pct");
  EXPECT_EQ(scores.size(), 12u * 44);
  EXPECT_EQ(scores.substr(0, 15), "    1\t       1\t");
}

TEST(Run, CrLfFileReadsLikeTheLfFile) {
  auto lf = makeDrive("lf"), crlf = makeDrive("crlf");
  writeFileBytes(lf / "data/map/m.txt", mapFile(9, 9));
  writeFileBytes(crlf / "data/map/m.txt", mapFile(9, 9, "\r\n"));
  auto a = runInProcess("1\nm\n", lf), b = runInProcess("1\nm\n", crlf);
  ASSERT_EQ(a.exitStatus, 0);
  EXPECT_EQ(a.out, b.out);
  EXPECT_EQ(readFileBytes(lf / "data/map/m.pct"), readFileBytes(crlf / "data/map/m.pct"));
}

TEST(Run, ALongerExistingScoreFileIsCutAfterTheNewRecords) {
  auto drive = makeDrive("cut");
  writeFileBytes(drive / "data/map/m.stt", mapFile(5, 5));
  writeFileBytes(drive / "data/map/m.pcs", std::string(10000, 'x'));
  auto run = runInProcess("2\nm\n", drive);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  auto scores = readFileBytes(drive / "data/map/m.pcs");
  EXPECT_EQ(scores.size(), 5u * 44);
  EXPECT_EQ(scores.find('x'), std::string::npos);
}

TEST(Run, RecordCountsOutsideTheTablesEndTheRunWithoutAScoreFile) {
  struct Case { int count, records; std::string message; size_t consoleLines; };
  const Case cases[] = {
      {0, 0, "record count 0 out of range 1 to 500, unit 7, file d:\\data\\map\\m.txt", 10},
      {-3, 0, "record count -3 out of range 1 to 500, unit 7, file d:\\data\\map\\m.txt", 10},
      {501, 501, "record count 501 out of range 1 to 500, unit 7, file d:\\data\\map\\m.txt", 9},
  };
  for (const Case& c : cases) {
    auto drive = makeDrive("count");
    writeFileBytes(drive / "data/map/m.txt", mapFile(c.count, c.records));
    auto run = runInProcess("1\nm\n", drive);
    EXPECT_EQ(run.exitStatus, 101) << c.count;
    EXPECT_NE(run.err.find("vorlan4: severe (101): " + c.message + "\n"), std::string::npos)
        << run.err;
    EXPECT_EQ(lines(run.out).size(), c.consoleLines) << c.count;
    EXPECT_FALSE(fs::exists(drive / "data/map/m.pct"));
  }
}

TEST(Run, RecordEqualToTheLeadMeansGetsNotANumberShares) {
  // Records 1 and 3 are mirror images about record 2, so record 2 is the mean.
  std::ostringstream file;
  file << "3\n";
  for (int r = 1; r <= 3; ++r) {
    file << r << "\n";
    for (int c = 1; c <= 64; ++c) file << " " << 100 + (r - 2) * (c % 7) * (c % 3 + 1);
    file << "\n";
  }
  auto drive = makeDrive("mean");
  writeFileBytes(drive / "data/map/m.txt", file.str());
  auto run = runInProcess("1\nm\n", drive);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  auto records = lines(readFileBytes(drive / "data/map/m.pct"));
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1], "    2\t       2\t NaN    \t NaN    \t NaN    \t\r");
  EXPECT_EQ(records[0].find("NaN"), std::string::npos);
  EXPECT_EQ(records[2].find("NaN"), std::string::npos);
}

TEST(Run, OtherDataKindAnnouncesTheEmptyScorePathAndFailsToConnectIt) {
  auto drive = makeDrive("kind3");
  writeFileBytes(drive / "data/map/m", mapFile(4, 4));  // the stem alone names the data file
  auto run = runInProcess("3\nm\n", drive);
  EXPECT_EQ(run.exitStatus, 43) << run.err;
  EXPECT_NE(run.err.find("vorlan4: severe (43): file name specification error, unit 8, file \n"),
            std::string::npos)
      << run.err;
  auto printed = lines(run.out);
  ASSERT_FALSE(printed.empty());
  // The announcement shows the 32 NUL bytes of the score path
  EXPECT_EQ(printed.back().substr(0, 33), " " + std::string(32, '\0'));
  EXPECT_EQ(std::distance(fs::directory_iterator(drive / "data/map"), fs::directory_iterator()), 1);
}

// A data file that may be read but not written (run as the user nobody when
// the tests run as root, who may write any file): connected for reading only,
// it is read as any other and the score file is written beside it.
TEST(Run, ReadOnlyDataFileIsReadNormally) {
  auto drive = makeDrive("readonly");
  const std::string data = mapFile(6, 6);
  writeFileBytes(drive / "data/map/m.txt", data);
  fs::permissions(drive / "data/map/m.txt",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(drive / "data/map", fs::perms::all);  // the user may make the score file
  InProcessResult run;
  {
    UnprivilegedScope asUser;
    run = runInProcess("1\nm\n", drive);
  }
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(readFileBytes(drive / "data/map/m.pct").size(), 6u * 44);
  EXPECT_EQ(readFileBytes(drive / "data/map/m.txt"), data);
}

}  // namespace
