// The analyses a caller in this process asks for (app/analysis.h): records
// in memory give the results of a map file that holds them, the scores kept
// as the shares are formed are those --export forms after the run, at every
// instruction-set level this machine has, and failures come back as reports.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/analysis.h"
#include "driver/results.h"
#include "isa/instruction_set.h"

namespace {

namespace fs = std::filesystem;

// One label and 64 consecutive channel values per record: channel c of record i, both from 0, is
// at i * 64 + c.
struct Records {
  std::vector<std::int32_t> labels, channels;
};

// n records of values of a fixed pseudo-random sequence, some correlated.
Records makeRecords(int n, std::uint32_t seed) {
  Records r;
  // The sequence depends on the seed alone; its unsigned arithmetic wraps modulo 2^32, so a
  // failing case can be made again exactly.
  std::uint32_t x = seed;
  for (int i = 0; i < n; ++i) {
    // Labels run -7, -4, -1, 2 and on, so they include negatives and a label mistaken for the
    // record's number would show.
    r.labels.push_back(i * 3 - 7);
    x = x * 1664525u + 1013904223u;
    // The top 10 bits, 0 to 1023, shifted to -512 to 511: one value shared by the whole record.
    const int common = static_cast<int>(x >> 22) - 512;
    for (int c = 0; c < 64; ++c) {
      x = x * 1664525u + 1013904223u;
      // The shared value weighted 0 to 4 is what correlates the channels; the top 8 bits add noise
      // of -128 to 127. Channels with c % 5 == 0 hold noise alone, and values stay within -2176 to
      // 2171.
      r.channels.push_back(common * (c % 5) + static_cast<int>(x >> 24) - 128);
    }
  }
  return r;
}

// In the temporary folder, under a name no other run of this test takes.
fs::path writeMapFile(const Records& r, const std::string& name) {
  // Taken once per process, so the files of one run share it and differ by `name`.
  static const std::string run = std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  const fs::path path = fs::temp_directory_path() / ("vorlan4-analysis-" + run + "-" + name + ".txt");
  std::ofstream out(path, std::ios::binary);
  // The record count comes first, then for each record a line with its label and a line with its
  // 64 values.
  out << r.labels.size() << "\n";
  for (std::size_t i = 0; i < r.labels.size(); ++i) {
    out << r.labels[i] << "\n";
    for (int c = 0; c < 64; ++c) out << r.channels[i * 64 + c] << (c == 63 ? "\n" : " ");
  }
  // The stream is closed as the function returns, so the file is complete before the caller has it
  // analysed.
  return path;
}

void expectSameResults(const driver::ResultTables& a, const driver::ResultTables& b) {
  const int n = a.RecordCount;
  ASSERT_EQ(n, b.RecordCount);
  EXPECT_EQ(std::memcmp(a.Eigenvalues, b.Eigenvalues, sizeof a.Eigenvalues), 0);
  EXPECT_EQ(std::memcmp(a.ContributionRatios, b.ContributionRatios, sizeof a.ContributionRatios), 0);
  EXPECT_EQ(std::memcmp(a.CumulativeRatios, b.CumulativeRatios, sizeof a.CumulativeRatios), 0);
  EXPECT_EQ(std::memcmp(a.Loadings, b.Loadings, sizeof a.Loadings), 0);
  EXPECT_EQ(std::memcmp(a.CentringMeans, b.CentringMeans, sizeof a.CentringMeans), 0);
  EXPECT_EQ(std::memcmp(a.LeadDeviations, b.LeadDeviations, sizeof a.LeadDeviations), 0);
  // From here on only the first n records count; what lies behind them in the tables is not
  // compared. The shares of each component start 500 elements after those of the one before.
  EXPECT_EQ(std::memcmp(a.Labels, b.Labels, n * sizeof(std::int32_t)), 0);
  EXPECT_EQ(std::memcmp(a.ComponentScores, b.ComponentScores, n * 60 * sizeof(float)), 0);
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(std::memcmp(&a.Shares[k * 500], &b.Shares[k * 500], n * sizeof(float)), 0) << "component " << k + 1;
}

// Relies on the levels being ordered: a machine with Avx512 is tested at all three, and Plain is
// always among them.
std::vector<isa::Level> machineLevels() {
  std::vector<isa::Level> levels{isa::Level::Plain};
  if (isa::machineLevel() >= isa::Level::Avx2) levels.push_back(isa::Level::Avx2);
  if (isa::machineLevel() >= isa::Level::Avx512) levels.push_back(isa::Level::Avx512);
  return levels;
}

TEST(Analysis, RecordsGiveTheResultsOfTheirMapFileAndKeepTheScoresExportForms) {
  // One workspace serves every run, so a short run after a long one (1 record at the next level
  // after 500) would show anything left behind.
  const auto work = std::make_unique<driver::AnalysisWorkspace>();
  const auto fromFile = std::make_unique<driver::ResultTables>();
  const auto formed = std::make_unique<driver::ResultTables>();
  // The level is set outside this test's own objects, so the one found here is put back at the
  // end.
  const isa::Level before = isa::level();
  for (const isa::Level level : machineLevels()) {
    isa::useLevel(level);
    // The least and the greatest count allowed, with sizes around 16, the number of floats in an
    // AVX-512 vector: 7 does not fill one, 16 does, 17 leaves one over.
    for (const int n : {1, 7, 16, 17, 60, 123, 500}) {
      SCOPED_TRACE(std::string(isa::levelName(level)) + ", " + std::to_string(n) + " records");
      const Records records = makeRecords(n, static_cast<std::uint32_t>(n));
      const fs::path path = writeMapFile(records, std::to_string(n));
      textio::RunOutput output;
      // The results are copied out afterwards because analyseRecords writes into the same
      // workspace.
      ASSERT_EQ(driver::analyseFile(*work, path.string(), driver::AtKind, output), 0) << output.report;
      *fromFile = work->results;
      fs::remove(path);
      ASSERT_EQ(driver::analyseRecords(*work, records.labels.data(), records.channels.data(), n, driver::AtKind,
                                       output),
                0)
          << output.report;
      expectSameResults(work->results, *fromFile);
      // the scores --export forms on its own from the finished run's tables
      driver::formResults(work->run, *formed, driver::Scores::Form);
      // Must precede the next analysis in `work`, whose run tables formResults has just read.
      expectSameResults(work->results, *formed);
    }
  }
  isa::useLevel(before);
}

TEST(Analysis, RefusesWhatAMapFileCannotHoldBeforeRunning) {
  const auto work = std::make_unique<driver::AnalysisWorkspace>();
  const Records records = makeRecords(2, 1);
  textio::RunOutput output;
  // A mark that shows whether a refused call wrote to the output.
  output.lines = "untouched";
  // Counts just outside 1 to 500, then kinds just outside 1 (AT) and 2 (STT). The arrays hold two
  // records, so 501 has to be refused before they are read.
  for (const auto& [count, kind] : {std::pair{0, 1}, {501, 1}, {2, 0}, {2, 3}})
    EXPECT_EQ(driver::analyseRecords(*work, records.labels.data(), records.channels.data(), count, kind, output),
              driver::RecordsRefused);
  EXPECT_EQ(output.lines, "untouched");
}

// The failure's fields, and its report, which states the same.
void expectFailure(const textio::RunOutput& output, int number, const std::string& message, const std::string& file) {
  // The fields hold the bare message; the report adds the program's name, the number and a line
  // end.
  EXPECT_EQ(output.failure.number, number);
  EXPECT_EQ(output.failure.message, message);
  EXPECT_EQ(output.failure.file, file);
  EXPECT_EQ(output.report, "vorlan4: severe (" + std::to_string(number) + "): " + message + "\n");
}

TEST(Analysis, FailuresComeBackAsTheirReports) {
  const auto work = std::make_unique<driver::AnalysisWorkspace>();
  textio::RunOutput output;

  const std::string missing = (fs::temp_directory_path() / "vorlan4-analysis-missing.stt").string();
  EXPECT_EQ(driver::analyseFile(*work, missing, driver::SttKind, output), 29);
  expectFailure(output, 29, "file not found, unit 7, file " + missing, missing);

  // One record has every channel at the greatest int and the other at the least, written as
  // -2147483647 - 1 because 2147483648 does not fit an int. The run is accepted and then fails in
  // the eigen solver; with records from memory, the failure names no file.
  Records limits;
  limits.labels = {1, 2};
  limits.channels.assign(64, 2147483647);
  limits.channels.insert(limits.channels.end(), 64, -2147483647 - 1);
  EXPECT_EQ(driver::analyseRecords(*work, limits.labels.data(), limits.channels.data(), 2, driver::AtKind, output),
            102);
  expectFailure(output, 102, "eigen solver failed to converge, status 30001", "");

  // and the next analysis in the same tables runs as any other
  const Records records = makeRecords(5, 9);
  EXPECT_EQ(driver::analyseRecords(*work, records.labels.data(), records.channels.data(), 5, driver::SttKind, output),
            0);
  // The kind has changed from AT to STT, so these are the new run's results; the checks after it
  // show that `output` kept nothing of the failure before.
  EXPECT_EQ(work->results.DataKind, driver::SttKind);
  EXPECT_EQ(output.failure.number, 0);
  EXPECT_TRUE(output.failure.message.empty() && output.failure.file.empty() && output.report.empty());
}

}  // namespace
