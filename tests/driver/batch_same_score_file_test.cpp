// A batch that names one score file twice: through the suffix's letter case
// (a.txt and a.TXT both give a.pct), through a folder that is a link, or
// through a score file that is a link to an earlier one. The later file
// fails with the open failure before anything is read, a line names the
// earlier file, and the earlier file's scores stay in the score file.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "driver/process_runner.h"

namespace fs = std::filesystem;
using testing_support::readFileBytes;
using testing_support::runProgram;
using testing_support::scratchDirectory;
using testing_support::writeFileBytes;

namespace {

// A map file of 12 records whose figures depend on `seed`.
std::string mapFile(int seed) {
  std::ostringstream out;
  out << "12\n";
  for (int r = 1; r <= 12; ++r) {
    out << r << "\n";
    for (int c = 1; c <= 64; ++c) out << (c == 1 ? "" : " ") << (30 + c + (r * c + seed) % 17 + (r * seed) % 5);
    out << "\n";
  }
  return out.str();
}

// The score file that a batch of this data file alone writes.
std::string scoresOf(const std::string& data) {
  const fs::path folder = scratchDirectory("same-score-reference");
  writeFileBytes(folder / "m.txt", data);
  const auto run = runProgram({VORLAN4_EXE, "-q", "m.txt"}, "", {}, folder);
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  std::string scores = readFileBytes(folder / "m.pct");
  fs::remove_all(folder);
  return scores;
}

// The line that reports the later file's failure and the line before it.
struct Refusal {
  std::string later;       // the path of the refused file as given
  std::string earlier;     // the path of the earlier file as given
  std::string reportLine;  // "vorlan4: severe (30): ..."
};

TEST(BatchSameScoreFile, TheLaterFileFailsAndTheEarlierFilesScoresStay) {
  const fs::path root = scratchDirectory("same-score");
  const fs::path maps = root / "maps";
  fs::create_directories(maps);
  fs::create_directory_symlink("maps", root / "alias");
  writeFileBytes(maps / "a.txt", mapFile(1));
  writeFileBytes(maps / "a.TXT", mapFile(2));
  writeFileBytes(maps / "c.txt", mapFile(3));
  writeFileBytes(maps / "c.TXT", mapFile(4));
  writeFileBytes(maps / "b.txt", mapFile(5));
  writeFileBytes(maps / "e.txt", mapFile(6));
  writeFileBytes(maps / "b.pct", "old scores\r\n");
  fs::create_symlink("b.pct", maps / "e.pct");        // e's score file is b's
  fs::create_symlink("a.txt", maps / "link.txt");     // the data file a.txt again
  const std::string scoresA = scoresOf(mapFile(1)), scoresB = scoresOf(mapFile(5)),
                    scoresC = scoresOf(mapFile(3));
  for (int seed : {2, 4, 6}) ASSERT_NE(scoresOf(mapFile(seed)), scoresA) << "the files must differ";

  const auto batch = runProgram({VORLAN4_EXE, "-q", "-j", "2", "maps/a.txt", "maps/a.TXT", "maps/c.txt",
                                 "alias/c.TXT", "maps/b.txt", "maps/e.txt", "maps/link.txt"},
                                "", {}, root);

  EXPECT_EQ(batch.exitStatus, 30) << batch.err;
  const std::vector<Refusal> refusals = {
      {"maps/a.TXT", "maps/a.txt", "vorlan4: severe (30): open failure, unit 8, file maps/a.pct"},
      {"alias/c.TXT", "maps/c.txt", "vorlan4: severe (30): open failure, unit 8, file alias/c.pct"},
      {"maps/e.txt", "maps/b.txt", "vorlan4: severe (30): open failure, unit 8, file maps/e.pct"},
      {"maps/link.txt", "maps/a.txt", "vorlan4: severe (30): open failure, unit 7, file maps/link.txt"},
  };
  std::vector<std::string> lines;
  std::istringstream err(batch.err);
  for (std::string line; std::getline(err, line);) lines.push_back(line);
  std::size_t reports = 0;
  for (const std::string& line : lines) reports += line.rfind("vorlan4: severe (", 0) == 0;
  EXPECT_EQ(reports, refusals.size()) << batch.err;
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.later);
    std::size_t at = 1;
    while (at < lines.size() && lines[at] != refusal.reportLine) ++at;
    ASSERT_LT(at, lines.size()) << batch.err;
    const std::string& naming = lines[at - 1];
    EXPECT_EQ(naming.rfind("vorlan4: ", 0), 0u) << naming;
    EXPECT_NE(naming.find(refusal.earlier), std::string::npos) << naming;
  }
  EXPECT_EQ(readFileBytes(maps / "a.pct"), scoresA);
  EXPECT_EQ(readFileBytes(maps / "c.pct"), scoresC);
  EXPECT_EQ(readFileBytes(maps / "b.pct"), scoresB);
  EXPECT_TRUE(fs::is_symlink(maps / "e.pct"));
  EXPECT_FALSE(fs::exists(maps / "link.pct"));
  fs::remove_all(root);
}

// Below -o DIR the folders of the score files are made as the batch goes:
// two list entries whose score file is one path in a folder not made yet
// are found before anything runs, as in a folder that is there.
TEST(BatchSameScoreFile, FoundAlsoInAFolderNotYetMade) {
  const fs::path root = scratchDirectory("same-score-new-folder");
  fs::create_directories(root / "maps" / "p0");
  writeFileBytes(root / "maps" / "p0" / "Twin.txt", mapFile(1));
  writeFileBytes(root / "maps" / "p0" / "Twin.TXT", mapFile(2));
  writeFileBytes(root / "list", "maps/p0/Twin.txt\nmaps/p0/Twin.TXT\n");
  const std::string scores = scoresOf(mapFile(1));
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(jobs);
    fs::remove_all(root / "res");
    const auto batch = runProgram({VORLAN4_EXE, "-q", "-j", jobs, "-o", "res", "--files-from", "list"}, "", {}, root);
    EXPECT_EQ(batch.exitStatus, 30) << batch.err;
    EXPECT_NE(batch.err.find("vorlan4: res/maps/p0/Twin.pct is also the score file of maps/p0/Twin.txt"),
              std::string::npos)
        << batch.err;
    EXPECT_EQ(readFileBytes(root / "res" / "maps" / "p0" / "Twin.pct"), scores);
  }
  fs::remove_all(root);
}

}  // namespace
