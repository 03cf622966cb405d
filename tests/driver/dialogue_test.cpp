// The opening dialogue and the composition of the two paths.
#include <gtest/gtest.h>

#include <ostream>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <vector>

#include "driver/in_process_run.h"
#include "driver/process_runner.h"
#include "support/test_files.h"
#include "driver/steps.h"
#include "driver/tables.h"

namespace {

using driver::tables;

std::string field(const char* bytes, size_t n) { return std::string(bytes, n); }
std::string blanks(size_t n) { return std::string(n, ' '); }

struct PathCase {
  int dataKind;
  std::string mapName;  // 12 bytes as the reader stores it
  std::string inputPath;
  std::string outputPath;  // 32 bytes
};

void PrintTo(const PathCase& c, std::ostream* out) {
  *out << "kind " << c.dataKind << ", name '";
  for (char ch : c.mapName) *out << (ch == '\0' ? '.' : ch);
  *out << "'";
}

class ComposePaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(ComposePaths, FromDataKindAndName) {
  const PathCase& c = GetParam();
  driver::clearTables(driver::tables);
  tables.DataKind = c.dataKind;
  if (c.dataKind == 1) std::memcpy(tables.InputSuffix, ".txt", 4);
  if (c.dataKind == 2) std::memcpy(tables.InputSuffix, ".stt", 4);
  ASSERT_EQ(c.mapName.size(), 12u);
  std::memcpy(tables.MapName, c.mapName.data(), 12);
  driver::composePaths(driver::tables);
  EXPECT_EQ(field(tables.InputPath, 32), c.inputPath);
  EXPECT_EQ(field(tables.OutputPath, 32), c.outputPath);
}

const std::string nuls4(4, '\0');
const std::string nuls32(32, '\0');

INSTANTIATE_TEST_SUITE_P(
    Cases, ComposePaths,
    ::testing::Values(
        PathCase{1, "abc" + blanks(9), "d:\\data\\map\\abc.txt" + blanks(13),
                 "d:\\data\\map\\abc.pct" + blanks(13)},
        PathCase{2, "abc" + blanks(9), "d:\\data\\map\\abc.stt" + blanks(13),
                 "d:\\data\\map\\abc.pcs" + blanks(13)},
        // twelve characters without a blank: the first blank is at position 25
        PathCase{1, "abcdefghijkl", "d:\\data\\map\\abcdefghijkl.txt" + blanks(4),
                 "d:\\data\\map\\abcdefghijkl.pct" + blanks(4)},
        // an all-blank name leaves the directory alone as the stem
        PathCase{1, blanks(12), "d:\\data\\map\\.txt" + blanks(16),
                 "d:\\data\\map\\.pct" + blanks(16)},
        // a name holding a blank is cut there
        PathCase{2, "my file" + blanks(5), "d:\\data\\map\\my.stt" + blanks(14),
                 "d:\\data\\map\\my.pcs" + blanks(14)},
        // any other data kind: no suffix, and the score path stays NUL bytes
        PathCase{0, "abc" + blanks(9), "d:\\data\\map\\abc" + nuls4 + blanks(13), nuls32},
        PathCase{3, "abc" + blanks(9), "d:\\data\\map\\abc" + nuls4 + blanks(13), nuls32},
        PathCase{-1, "abc" + blanks(9), "d:\\data\\map\\abc" + nuls4 + blanks(13), nuls32}),
    [](const ::testing::TestParamInfo<PathCase>& param) { return "case" + std::to_string(param.index); });

std::vector<std::string> lines(const std::string& bytes) {
  std::vector<std::string> result;
  std::istringstream in(bytes);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

TEST(Dialogue, BannerAndPromptsHaveTheirByteCountsAfterOneBlank) {
  auto drive = testing_support::makeDrive("dialogue");
  auto run = testing_support::runInProcess("1\nnofile\n", drive);
  EXPECT_EQ(run.exitStatus, 29);
  auto printed = lines(run.out);
  const size_t expected[] = {55, 52, 52, 50, 39, 55, 43, 39};
  ASSERT_EQ(printed.size(), std::size(expected));
  for (size_t i = 0; i < printed.size(); ++i) {
    EXPECT_EQ(printed[i].size(), expected[i] + 1) << "line " << i + 1;
    EXPECT_EQ(printed[i][0], ' ');
  }
  EXPECT_EQ(printed[0], " " + std::string(55, '+'));
  EXPECT_EQ(printed[5], printed[0]);
}

TEST(Dialogue, ANameLongerThanTwelveBytesUsesItsFirstTwelve) {
  auto drive = testing_support::makeDrive("longname");
  auto run = testing_support::runInProcess("2\nabcdefghijklmnop\n", drive);
  EXPECT_EQ(run.exitStatus, 29);
  EXPECT_NE(run.err.find("file d:\\data\\map\\abcdefghijkl.stt\n"), std::string::npos) << run.err;
}

TEST(Dialogue, AnotherDataKindOpensTheStemAndFailsOnTheEmptyScorePath) {
  auto drive = testing_support::makeDrive("kind3");
  auto run = testing_support::runInProcess("3\nabc\n", drive);
  EXPECT_EQ(run.exitStatus, 29);
  EXPECT_NE(run.err.find("file not found, unit 7, file d:\\data\\map\\abc\n"), std::string::npos)
      << run.err;
}

// A cut name is told on the error stream alone: the console, the score file
// and the status are those of a run given the name that is used.
TEST(Dialogue, ACutNameIsNoticedOnTheErrorStreamAlone) {
  const std::string sample = testing_support::readFileBytes(
      std::filesystem::path(VORLAN4_SOURCE_DIR) / "examples/drive-d/data/map/at010.txt");
  const std::string notice =
      "vorlan4: note: the name is cut to subject_0001 (at most 12 characters, up to the first blank)\n";
  struct Reply {
    const char* typed;
    bool noticed;
  };
  const Reply replies[] = {{"subject_0001", false},   {"subject_0001b", true},
                           {"'subject_0001 x'", true}, {"'subject_0001   '", false},
                           {"subject_0001,x", false},  {"'subject_0001bcd efg'", true}};
  auto drive = testing_support::makeDrive("cutname");
  const auto data = drive / "data/map/subject_0001.txt";
  const auto scores = drive / "data/map/subject_0001.pct";
  testing_support::writeFileBytes(data, sample);
  std::string firstOut, firstScores;
  for (const Reply& reply : replies) {
    SCOPED_TRACE(reply.typed);
    std::filesystem::remove(scores);
    auto run = testing_support::runInProcess(std::string("1\n") + reply.typed + "\n", drive);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, reply.noticed ? notice : "");
    const std::string written = testing_support::readFileBytes(scores);
    if (firstOut.empty()) {
      firstOut = run.out;
      firstScores = written;
      ASSERT_FALSE(firstScores.empty());
    }
    EXPECT_EQ(run.out, firstOut);
    EXPECT_EQ(written, firstScores);
  }
  // A blank inside the first twelve bytes cuts there.
  auto run = testing_support::runInProcess("1\n'my map'\n", drive);
  EXPECT_EQ(run.exitStatus, 29);
  EXPECT_EQ(run.err.rfind("vorlan4: note: the name is cut to my (", 0), 0u) << run.err;
}

// Replies piped in with CR LF line ends (from a Windows editor or a script
// written there) are the replies without the CR, in either console encoding.
TEST(Dialogue, RepliesEndedByCrLfAreReadAsWithoutTheCr) {
  auto drive = testing_support::makeDrive("crlf-replies");
  const auto scores = drive / "data/map/at010.pct";
  std::filesystem::copy_file(std::filesystem::path(VORLAN4_SOURCE_DIR) / "examples/drive-d/data/map/at010.txt",
                             drive / "data/map/at010.txt");
  for (const char* encoding : {"utf-8", "cp932"}) {
    SCOPED_TRACE(encoding);
    const testing_support::Settings settings = {{"VORLAN4_DRIVE_D", drive.string()},
                                                {"VORLAN4_CONSOLE_ENCODING", encoding}};
    std::filesystem::remove(scores);
    const auto lf = testing_support::runProgram({VORLAN4_EXE}, "1\nat010\n", settings);
    ASSERT_EQ(lf.exitStatus, 0) << lf.err;
    const std::string lfScores = testing_support::readFileBytes(scores);
    std::filesystem::remove(scores);
    const auto crlf = testing_support::runProgram({VORLAN4_EXE}, "1\r\nat010\r\n", settings);
    EXPECT_EQ(crlf.exitStatus, 0) << crlf.err;
    EXPECT_EQ(crlf.err, "");
    EXPECT_EQ(crlf.out, lf.out);
    EXPECT_EQ(testing_support::readFileBytes(scores), lfScores);
  }
  std::filesystem::remove_all(drive.parent_path());
}

// The interactive run's failure report ends with the traceback header:
// the columns Image, PC, Routine, Line and Source at widths 19, 10, 19, 12
// and 19 (the last one's blanks left out); nothing else is on the error stream.
TEST(Dialogue, AFailureReportEndsWithTheTracebackHeader) {
  auto drive = testing_support::makeDrive("traceback");
  const auto run = testing_support::runProgram({VORLAN4_EXE}, "1\nnofile\n",
                                               {{"VORLAN4_DRIVE_D", drive.string()}});
  EXPECT_EQ(run.exitStatus, 29);
  EXPECT_EQ(run.err,
            "vorlan4: severe (29): file not found, unit 7, file d:\\data\\map\\nofile.txt\n"
            "Image              PC        Routine            Line        Source\n");
  std::filesystem::remove_all(drive.parent_path());
}

}  // namespace
