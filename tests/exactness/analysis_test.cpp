// Every stage of an analysis in the fast form against the straightforward
// form, bit for bit, on the committed samples and on synthetic map files:
// centred leads, CR's results, eigenvalues and eigenvectors, shares, and the
// bytes of the score file.
#include <ostream>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "driver/steps.h"
#include "driver/tables.h"
#include "eigen/hoqrvs.h"
#include "exactness/bits.h"
#include "exactness/levels.h"
#include "platform/console.h"
#include "reference/analysis_steps.h"
#include "reference/reference.h"
#include "textio/run_end.h"
#include "textio/session.h"

namespace {

using driver::LeadCount;
using driver::MaxRecords;
using exactness::Numbers;
using exactness::sameBits;

namespace fs = std::filesystem;

// The kind selects the suffix of both the map file and the score file. The name also ends up in
// the temporary directory and in the test name, so it must be unique and consist of letters,
// digits and underscores.
struct MapCase {
  std::string name;  // also the map name of the run
  int kind;          // 1 = AT (.txt), 2 = STT (.stt)
  std::string bytes;
};

void PrintTo(const MapCase& c, std::ostream* out) {
  *out << c.name << (c.kind == 1 ? " (AT, " : " (STT, ") << c.bytes.size() << " bytes)";
}

// Binary mode keeps the CR LF line ends intact for the size and byte comparisons. A file that
// cannot be opened yields an empty string, not an error.
std::string fileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string sample(const char* file) {
  return fileBytes(fs::path(VORLAN4_SOURCE_DIR) / "examples/drive-d/data/map" / file);
}

// A map file of `records` records whose 64 channels come from `channel`.
template <typename Channel>
std::string mapFile(int records, Channel channel) {
  // The first line is the record count; each record then takes a label line, starting at 1001, and
  // a line of 64 numbers. Channels are requested in file order, so a seeded generator gives the
  // same file on every run.
  std::string text = std::to_string(records) + "\n";
  for (int r = 1; r <= records; ++r) {
    text += std::to_string(1000 + r) + "\n";
    for (int c = 1; c <= 64; ++c) text += std::to_string(channel(r, c)) + (c < 64 ? " " : "\n");
  }
  return text;
}

std::vector<MapCase> cases() {
  std::vector<MapCase> all = {
      {"sample", 1, sample("sample.txt")},
      {"at120", 1, sample("at120.txt")},
      {"stt250", 2, sample("stt250.stt")},
      {"at010", 1, sample("at010.txt")},
  };
  // Values far beyond 2^24, so that the leads, the sums and the differences
  // are all rounded.
  Numbers wide(11);
  // Above 2^24 = 16777216 neighbouring floats are 2 apart, and above 2^25 they are 4 apart, so
  // most integers in this range have no exact float.
  all.push_back({"wide", 1, mapFile(500, [&](int, int) { return wide.integer(-40000000, 40000000); })});
  // Small values with constant leads and records repeated, so that scores
  // and shares take every path including 0 / 0.
  Numbers small(12);
  // Channels 5, 10, 15 and so on are 42 in every record. Records 4, 8, up to 76 are identical,
  // with 7 * c in the remaining channels: channel 3 holds 21.
  all.push_back({"repeats", 2, mapFile(77, [&](int r, int c) {
                   if (c % 5 == 0) return 42L;
                   return r % 4 == 0 ? 7L * c : small.integer(-300, 300);
                 })});
  // The smallest inputs: a single record, then two records that are each other's negative, so that
  // every channel sums to zero.
  all.push_back({"one", 1, mapFile(1, [](int, int c) { return 10L * c; })});
  all.push_back({"two", 1, mapFile(2, [](int r, int c) { return r == 1 ? c : -c; })});
  // Nine identical records, running from -47 in channel 1 to 142 in channel 64; no channel varies
  // between records.
  all.push_back({"equal", 1, mapFile(9, [](int, int c) { return 3L * c - 50; })});
  // Files whose QR iteration meets two-row blocks that a step could only
  // turn round in a cycle.
  for (const char* file : {"pm1_8", "sparse10", "sparse32"})  // map names of at most 12 characters
    all.push_back({std::string("cyc_") + file, 1,
                   fileBytes(fs::path(VORLAN4_TEST_DATA) / "two_row_cycle" / (std::string(file) + ".txt"))});
  Numbers odd(13);
  // The spread grows with the record number: record 1 stays within 5 of c, record 333 within 1665.
  all.push_back({"odd", 2, mapFile(333, [&](int r, int c) { return odd.integer(-5, 5) * r + c; })});
  return all;
}

// Gives each test its own drive D in a temporary directory. The process id and the case name in
// the path keep test processes running side by side from sharing files.
class AnalysisMatchesReference : public testing::TestWithParam<MapCase> {
 protected:
  void SetUp() override {
    drive_ = fs::temp_directory_path() /
             ("vorlan4-exactness-" + std::to_string(::getpid()) + "-" + GetParam().name);
    fs::create_directories(drive_ / "data" / "map");
    const char* suffix = GetParam().kind == 2 ? ".stt" : ".txt";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before any step reads it.
    std::ofstream(drive_ / "data" / "map" / (GetParam().name + suffix), std::ios::binary)
        << GetParam().bytes;
    out_ = std::tmpfile();
    err_ = std::tmpfile();
    platform::consoleSetEncoding(platform::ConsoleEncoding::Cp932);
    platform::consoleUseStreams(stdin, out_, err_);
    textio::mapDrive('D', drive_.string());
  }
  void TearDown() override {
    // The console lets go of the two streams before they are closed, so it is not left holding
    // closed FILE pointers.
    platform::consoleUseStreams(nullptr, nullptr, nullptr);
    std::fclose(out_);
    std::fclose(err_);
    fs::remove_all(drive_);
  }
  std::string scoreFile() const {
    const char* suffix = GetParam().kind == 2 ? ".pcs" : ".pct";
    return fileBytes(drive_ / "data" / "map" / (GetParam().name + suffix));
  }

  fs::path drive_;
  std::FILE* out_ = nullptr;
  std::FILE* err_ = nullptr;
};

// Each stage is computed once in the straightforward form into ref and once per level into t. What
// the last level leaves in t feeds the next stage; since it has just been found equal to ref, a
// difference is reported at the stage where it arises.
TEST_P(AnalysisMatchesReference, EveryStageHasTheSameBits) {
  // t is an alias of the global tables, so the driver steps and the comparisons see the same
  // storage; ref is separate.
  driver::RunTables& t = driver::tables;
  auto ref = std::make_unique<driver::RunTables>();
  try {
    reference::chooseMapFile(GetParam().name.c_str(), GetParam().kind);
    driver::readMapFile(driver::tables, true);
    // Holds the tables as they were just after reading. Every level restarts from this copy, as
    // centring changes LeadMatrix in place.
    const auto read = std::make_unique<driver::RunTables>(t);
    const int n = t.RecordCount;
    const int cells = MaxRecords * LeadCount;

    // The lead matrix as the scalar loop builds it, centred the straightforward
    // way; every level builds the same matrix and centres it the same way.
    {
      const exactness::UseLevel use(isa::Level::Plain);
      driver::buildLeadMatrix(driver::tables);
    }
    // Both copies, built and ref, are taken before any centring. The comparisons cover all
    // MaxRecords rows, not just the n in use.
    std::vector<float> built(t.LeadMatrix, t.LeadMatrix + cells);
    *ref = t;
    reference::centreLeads(*ref);
    for (const isa::Level level : exactness::levels()) {
      const exactness::UseLevel use(level);
      SCOPED_TRACE("lead matrix and centring, " + exactness::levelName(level));
      t = *read;
      driver::buildLeadMatrix(driver::tables);
      ASSERT_TRUE(sameBits("LeadMatrix built", t.LeadMatrix, built.data(), cells));
      driver::centreLeads(driver::tables);
      ASSERT_TRUE(sameBits("CentringMeans", t.CentringMeans, ref->CentringMeans, LeadCount));
      ASSERT_TRUE(sameBits("LeadMatrix", t.LeadMatrix, ref->LeadMatrix, cells));
    }

    reference::CR(ref->LeadMatrix, ref->LeadMeans, ref->LeadDeviations, ref->CovarianceMatrix, n);
    for (const isa::Level level : exactness::levels()) {
      const exactness::UseLevel use(level);
      SCOPED_TRACE("CR, " + exactness::levelName(level));
      driver::CR(t.LeadMatrix, t.LeadMeans, t.LeadDeviations, t.CovarianceMatrix, n);
      ASSERT_TRUE(sameBits("LeadMeans", t.LeadMeans, ref->LeadMeans, LeadCount));
      ASSERT_TRUE(sameBits("LeadDeviations", t.LeadDeviations, ref->LeadDeviations, LeadCount));
      ASSERT_TRUE(sameBits("CovarianceMatrix", t.CovarianceMatrix, ref->CovarianceMatrix, 3600));
    }

    // Eigenvalues only, then with eigenvectors as the run asks.
    {
      // The solver overwrites its matrix, so this trial works on local copies and leaves
      // CovarianceMatrix intact for the decomposition below.
      float valuesA[3600], referenceA[3600], E[60], referenceE[60], W[60], referenceW[60];
      std::memcpy(valuesA, t.CovarianceMatrix, sizeof valuesA);
      std::memcpy(referenceA, t.CovarianceMatrix, sizeof referenceA);
      int IND = 0, referenceIND = 0;
      HOQRVS(valuesA, LeadCount, LeadCount, E, W, 1.0e-7f, IND);
      HOQRVS_reference(referenceA, LeadCount, LeadCount, referenceE, referenceW, 1.0e-7f,
                       referenceIND);
      // The statuses need only agree, not be 0: an iteration that gives up must give up in both
      // forms.
      ASSERT_EQ(IND, referenceIND);
      ASSERT_TRUE(sameBits("eigenvalues only: E", E, referenceE, LeadCount));
      ASSERT_TRUE(sameBits("eigenvalues only: A", valuesA, referenceA, 3600));
    }
    driver::decomposeAndReport(driver::tables);
    // 1 requests eigenvectors, and the call replaces it with the status. The eigenvectors take the
    // place of the covariances in CovarianceMatrix, which is why that table is compared under
    // their name below.
    ref->EigenFlag = 1;
    HOQRVS_reference(ref->CovarianceMatrix, LeadCount, LeadCount, ref->Eigenvalues, ref->EigenWork,
                     1.0e-7f, ref->EigenFlag);
    ASSERT_EQ(t.EigenFlag, ref->EigenFlag);
    ASSERT_TRUE(sameBits("Eigenvalues", t.Eigenvalues, ref->Eigenvalues, LeadCount));
    ASSERT_TRUE(sameBits("eigenvectors", t.CovarianceMatrix, ref->CovarianceMatrix, 3600));
    ASSERT_TRUE(sameBits("EigenWork", t.EigenWork, ref->EigenWork, LeadCount));

    reference::computeScoreRatios(*ref);
    for (const isa::Level level : exactness::levels()) {
      const exactness::UseLevel use(level);
      SCOPED_TRACE("shares, " + exactness::levelName(level));
      // Wipes the shares of the n records, so that a value left by the previous level cannot stand
      // in for one this level did not write. Component k starts at k * MaxRecords.
      for (int k = 0; k < driver::ScoredComponents; ++k)
        for (int r = 0; r < n; ++r) t.ScoreRatioTable[k * MaxRecords + r] = -1.0f;
      driver::computeScoreRatios(driver::tables);
      ASSERT_TRUE(sameBits("ScoreRatioTable", t.ScoreRatioTable, ref->ScoreRatioTable,
                           driver::ScoredComponents * MaxRecords));
      ASSERT_TRUE(sameBits("ComponentScore", &t.ComponentScore, &ref->ComponentScore, 1));
      ASSERT_TRUE(sameBits("ScoreMagnitudeSum", &t.ScoreMagnitudeSum, &ref->ScoreMagnitudeSum, 1));
    }

    driver::writeScoreFile(driver::tables);
  } catch (const textio::RunEnded& end) {
    // A step can end the run by throwing RunEnded. FAIL also returns from the test, so the score
    // file is not examined after an aborted run.
    FAIL() << "the run ended with status " << end.exitStatus;
  }

  // The score file the fast path wrote, against lines formatted from the
  // reference shares.
  std::string expected;
  for (int r = 1; r <= ref->RecordCount; ++r) {
    // Records count from 1 but the table from 0. The three shares of one record lie MaxRecords
    // elements apart.
    const float* p = &ref->ScoreRatioTable[r - 1];
    expected += driver::scoreRecord(r, ref->RawRecordTable[r - 1].label, p[0], p[MaxRecords],
                                    p[2 * MaxRecords]);
    expected += "\r\n";
  }
  const std::string written = scoreFile();
  // A line has 42 characters plus CR LF, so 500 records make 22000 bytes.
  EXPECT_EQ(written.size(), 44u * static_cast<unsigned>(ref->RecordCount));
  // Compared inside EXPECT_TRUE, so that a mismatch does not print both files in full.
  EXPECT_TRUE(written == expected) << "the score file differs from the reference";
}

TEST_P(AnalysisMatchesReference, WholeStepsGiveTheSameScoreFile) {
  try {
    reference::chooseMapFile(GetParam().name.c_str(), GetParam().kind);
    reference::runReferenceAnalysisSteps();
    // Both runs write to the same path, so the reference output must be read into memory before
    // the second run replaces it.
    const std::string expected = scoreFile();
    reference::chooseMapFile(GetParam().name.c_str(), GetParam().kind);
    reference::runAnalysisSteps();
    EXPECT_TRUE(scoreFile() == expected);
    // A missing file reads as an empty string, and two empty strings would compare equal.
    EXPECT_FALSE(expected.empty());
  } catch (const textio::RunEnded& end) {
    FAIL() << "the run ended with status " << end.exitStatus;
  }
}

// cases() runs when the tests are registered, so the sample files are read before the first SetUp.
INSTANTIATE_TEST_SUITE_P(MapFiles, AnalysisMatchesReference, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<MapCase>& param) { return param.param.name; });

}  // namespace
