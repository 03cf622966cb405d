// The naming of map, score and result files that every way into the program
// shares.
#include <gtest/gtest.h>

#include <string>

#include "driver/map_naming.h"

namespace {

using driver::AtKind;
using driver::SttKind;

TEST(MapNaming, KindsAndScoreFilesFromMapFileNames) {
  struct Case {
    std::string mapPath;
    std::int32_t kindOfName;  // 0: not a map file's name
    driver::MapKind kind;
    std::string scorePath;
  };
  const Case cases[] = {
      {"d/sample.txt", AtKind, AtKind, "d/sample.pct"},
      {"d/STT250.STT", SttKind, SttKind, "d/STT250.pcs"},
      {"mixed.TxT", AtKind, AtKind, "mixed.pct"},
      // a kind given against the suffix names the score file; the suffix goes all the same
      {"given.stt", SttKind, AtKind, "given.pct"},
      // a name of no map file keeps all of itself (a folder in a batch's list)
      {"folder", 0, AtKind, "folder.pct"},
      {"score.pcs", 0, SttKind, "score.pcs.pcs"},
      {".txt", AtKind, AtKind, ".pct"},
      {"txt", 0, SttKind, "txt.pcs"},
      {"a.txt.stt", SttKind, SttKind, "a.txt.pcs"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(driver::kindOfMapName(c.mapPath), c.kindOfName) << c.mapPath;
    EXPECT_EQ(driver::scoreFilePath(c.mapPath, c.kind), c.scorePath) << c.mapPath;
  }
}

TEST(MapNaming, SuffixesOfTheKindsAndOfNoKind) {
  EXPECT_STREQ(driver::mapSuffix(AtKind), ".txt");
  EXPECT_STREQ(driver::mapSuffix(SttKind), ".stt");
  EXPECT_STREQ(driver::scoreSuffix(AtKind), ".pct");
  EXPECT_STREQ(driver::scoreSuffix(SttKind), ".pcs");
  // the dialogue's first reply may be any number
  for (const std::int32_t reply : {0, 3, -1}) {
    EXPECT_EQ(driver::mapSuffix(reply), nullptr) << reply;
    EXPECT_EQ(driver::scoreSuffix(reply), nullptr) << reply;
    EXPECT_STREQ(driver::kindName(reply), "AT") << reply;
  }
  EXPECT_STREQ(driver::kindName(SttKind), "STT");
}

TEST(MapNaming, ResultFilesBesideTheScoreFile) {
  EXPECT_EQ(driver::resultFilePath("d/sample.pct", AtKind, "eigen.csv"), "d/sample.at.eigen.csv");
  EXPECT_EQ(driver::resultFilePath("d/stt250.pcs", SttKind, "scree.svg"), "d/stt250.stt.scree.svg");
  // the interactive run's path form, and a score path shorter than a suffix
  EXPECT_EQ(driver::resultFilePath("d:\\data\\map\\abc.pcs", SttKind, "leads.csv"),
            "d:\\data\\map\\abc.stt.leads.csv");
  EXPECT_EQ(driver::resultFilePath("ab", AtKind, "x"), ".at.x");
  EXPECT_EQ(driver::scoreFileStem("d/sample.pct"), "d/sample");
  EXPECT_EQ(driver::scoreFileStem("pct"), "");
}

}  // namespace
