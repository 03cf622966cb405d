// The result files' CSV text read back with strtof gives the run's own
// values bit for bit: the eigenvalues with the ratios of the contribution
// report, the solver's eigenvectors, component scores from which the shares
// of the score file follow, and the centring means with CR's deviations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "driver/results.h"
#include "results/results_csv.h"
#include "driver/tables.h"
#include "exactness/bits.h"
#include "platform/console.h"
#include "reference/analysis_steps.h"
#include "textio/run_end.h"
#include "textio/session.h"

namespace {

using driver::LeadCount;
using driver::MaxRecords;
using exactness::bitsOf;

namespace fs = std::filesystem;

// One CSV file: its header and its rows, split at commas.
struct Csv {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
};

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = line.find(',', start);
    out.push_back(line.substr(start, comma - start));
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

// Every line ends with LF (none with CR), and every row has the header's
// number of fields.
Csv parse(const std::string& text) {
  Csv csv;
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find('\r'), std::string::npos);
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);
  csv.header = fields(line);
  while (std::getline(lines, line)) {
    csv.rows.push_back(fields(line));
    EXPECT_EQ(csv.rows.back().size(), csv.header.size()) << line;
  }
  return csv;
}

float real(const std::string& field) {
  char* end = nullptr;
  const float value = std::strtof(field.c_str(), &end);
  EXPECT_TRUE(!field.empty() && *end == '\0') << "not a number: '" << field << "'";
  return value;
}

int integer(const std::string& field) { return std::stoi(field); }

// The same bits; a NaN is written without its sign and payload, so any NaN
// matches any other.
std::string shown(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.9g (0x%08x)", static_cast<double>(value), bitsOf(value));
  return text;
}

testing::AssertionResult same(const char* what, int index, float read, float run) {
  if (bitsOf(read) == bitsOf(run) || (std::isnan(read) && std::isnan(run)))
    return testing::AssertionSuccess();
  return testing::AssertionFailure() << what << " " << index << ": read back " << shown(read)
                                     << ", run " << shown(run);
}

std::vector<std::string> expectedHeader(const char* first, const char* second, const char* each) {
  std::vector<std::string> header = {first, second};
  for (int k = 1; k <= LeadCount; ++k) header.push_back(each + std::to_string(k));
  return header;
}

struct MapCase {
  std::string name;
  int kind;
  std::string bytes;
};

void PrintTo(const MapCase& c, std::ostream* os) { *os << c.name; }

std::string sample(const char* file) {
  std::ifstream in(fs::path(VORLAN4_SOURCE_DIR) / "examples/drive-d/data/map" / file,
                   std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

template <typename Channel>
std::string mapFile(int records, Channel channel) {
  std::string text = std::to_string(records) + "\n";
  for (int r = 1; r <= records; ++r) {
    text += std::to_string(-5 + 3 * r) + "\n";
    for (int c = 1; c <= 64; ++c) text += std::to_string(channel(r, c)) + (c < 64 ? " " : "\n");
  }
  return text;
}

std::vector<MapCase> cases() {
  return {
      {"sample", 1, sample("sample.txt")},
      {"stt250", 2, sample("stt250.stt")},
      // One record: a covariance of zeros, ratios and shares that are NaN.
      {"one", 1, mapFile(1, [](int, int c) { return 10 * c; })},
      // Record 2 is the mean of the three: its scores are all 0 and its
      // shares NaN, while the others have shares.
      {"middle", 2, mapFile(3, [](int r, int c) { return r * c + (r == 3 ? c % 7 : 0) - (r == 1 ? c % 7 : 0); })},
  };
}

class ResultsReadBack : public testing::TestWithParam<MapCase> {
 protected:
  void SetUp() override {
    drive_ = fs::temp_directory_path() /
             ("vorlan4-results-" + std::to_string(::getpid()) + "-" + GetParam().name);
    fs::create_directories(drive_ / "data" / "map");
    std::ofstream(drive_ / "data" / "map" / (GetParam().name + (GetParam().kind == 2 ? ".stt" : ".txt")),
                  std::ios::binary)
        << GetParam().bytes;
    out_ = std::tmpfile();
    err_ = std::tmpfile();
    platform::consoleSetEncoding(platform::ConsoleEncoding::Cp932);
    platform::consoleUseStreams(stdin, out_, err_);
    textio::mapDrive('D', drive_.string());
  }
  void TearDown() override {
    platform::consoleUseStreams(nullptr, nullptr, nullptr);
    std::fclose(out_);
    std::fclose(err_);
    fs::remove_all(drive_);
  }

  fs::path drive_;
  std::FILE* out_ = nullptr;
  std::FILE* err_ = nullptr;
};

TEST_P(ResultsReadBack, EveryValueHasTheRunsBits) {
  const driver::RunTables& t = driver::tables;
  try {
    reference::chooseMapFile(GetParam().name.c_str(), GetParam().kind);
    reference::runAnalysisSteps();
  } catch (const textio::RunEnded& end) {
    FAIL() << "the run ended with status " << end.exitStatus;
  }
  const int n = t.RecordCount;
  auto results = std::make_unique<driver::ResultTables>();
  driver::formResults(t, *results);

  // Eigenvalues as the solver left them; the ratios as the contribution
  // report forms them: the total and the last ratio and cumulative ratio are
  // those the report left in the tables, and each ratio follows from the
  // eigenvalues read back.
  {
    const Csv csv = parse(driver::eigenCsv(*results));
    ASSERT_EQ(csv.header, (std::vector<std::string>{"component", "eigenvalue", "ratio", "cumulative"}));
    ASSERT_EQ(csv.rows.size(), std::size_t{LeadCount});
    float total = 0.0f;
    for (int k = 1; k <= LeadCount; ++k) {
      const auto& row = csv.rows[k - 1];
      EXPECT_EQ(integer(row[0]), k);
      EXPECT_TRUE(same("eigenvalue", k, real(row[1]), t.Eigenvalues[k - 1]));
      total = static_cast<float>(static_cast<double>(total) + real(row[1]));
    }
    EXPECT_TRUE(same("total", 0, total, t.EigenvalueTotal));
    float cumulative = 0.0f;
    for (int k = 1; k <= LeadCount; ++k) {
      const auto& row = csv.rows[k - 1];
      const float ratio = static_cast<float>(static_cast<double>(real(row[1])) / total);
      cumulative = static_cast<float>(static_cast<double>(cumulative) + ratio);
      EXPECT_TRUE(same("ratio", k, real(row[2]), ratio));
      EXPECT_TRUE(same("cumulative", k, real(row[3]), cumulative));
    }
    EXPECT_TRUE(same("last ratio", LeadCount, real(csv.rows.back()[2]), t.ContributionRatio));
    EXPECT_TRUE(same("last cumulative", LeadCount, real(csv.rows.back()[3]), t.CumulativeRatio));
    if (n == 1) {
      for (const auto& row : csv.rows) EXPECT_EQ(row[2] + " " + row[3], "NaN NaN");
    }
  }

  // Loadings: element j of eigenvector k in row j, column k.
  {
    const Csv csv = parse(driver::loadingsCsv(*results));
    ASSERT_EQ(csv.header, expectedHeader("lead", "channel", "c"));
    ASSERT_EQ(csv.rows.size(), std::size_t{LeadCount});
    for (int j = 1; j <= LeadCount; ++j)
      for (int k = 1; k <= LeadCount; ++k)
        ASSERT_TRUE(same("loading", (k - 1) * LeadCount + (j - 1), real(csv.rows[j - 1][k + 1]),
                         t.CovarianceMatrix[(k - 1) * LeadCount + (j - 1)]));
  }

  // Scores: the magnitude sum over the 60 scores and the share of each of
  // the first three, formed from the values read back, are the run's.
  {
    const Csv csv = parse(driver::scoresCsv(*results));
    ASSERT_EQ(csv.header, expectedHeader("record", "label", "score"));
    ASSERT_EQ(csv.rows.size(), static_cast<std::size_t>(n));
    int nanShares = 0;
    float score3 = 0.0f, sum = 0.0f;
    for (int r = 1; r <= n; ++r) {
      const auto& row = csv.rows[r - 1];
      EXPECT_EQ(integer(row[0]), r);
      EXPECT_EQ(integer(row[1]), t.RawRecordTable[r - 1].label);
      sum = 0.0f;
      for (int k = 1; k <= LeadCount; ++k)
        sum = static_cast<float>(std::fabs(static_cast<double>(real(row[k + 1]))) + sum);
      for (int k = 1; k <= driver::ScoredComponents; ++k) {
        const float share = static_cast<float>(std::fabs(static_cast<double>(real(row[k + 1]))) / sum);
        nanShares += std::isnan(share);
        ASSERT_TRUE(same("share", (k - 1) * MaxRecords + (r - 1), share,
                         t.ScoreRatioTable[(k - 1) * MaxRecords + (r - 1)]));
      }
      score3 = real(row[4]);
    }
    // The score and the sum that the shares left behind for the last record.
    EXPECT_TRUE(same("last score", 3, score3, t.ComponentScore));
    EXPECT_TRUE(same("last sum", 0, sum, t.ScoreMagnitudeSum));
    EXPECT_EQ(nanShares, GetParam().name == "one" || GetParam().name == "middle" ? 3 : 0);
  }

  // The shares: those of the score file, before their layout.
  {
    const Csv csv = parse(driver::sharesCsv(*results));
    ASSERT_EQ(csv.header, (std::vector<std::string>{"record", "label", "share1", "share2", "share3"}));
    ASSERT_EQ(csv.rows.size(), static_cast<std::size_t>(n));
    for (int r = 1; r <= n; ++r) {
      const auto& row = csv.rows[r - 1];
      EXPECT_EQ(integer(row[0]), r);
      EXPECT_EQ(integer(row[1]), t.RawRecordTable[r - 1].label);
      for (int k = 1; k <= driver::ScoredComponents; ++k)
        ASSERT_TRUE(same("share", (k - 1) * MaxRecords + (r - 1), real(row[k + 1]),
                         t.ScoreRatioTable[(k - 1) * MaxRecords + (r - 1)]));
    }
  }

  // Each lead's channel, centring mean and CR's standard deviation.
  {
    const Csv csv = parse(driver::leadsCsv(*results));
    ASSERT_EQ(csv.header, (std::vector<std::string>{"lead", "channel", "mean", "sd"}));
    ASSERT_EQ(csv.rows.size(), std::size_t{LeadCount});
    const int channels[] = {1, 24, 26, 31, 33, 38, 40, 45, 47, 64};
    const int leads[] = {1, 24, 25, 30, 31, 36, 37, 42, 43, 60};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(integer(csv.rows[leads[i] - 1][1]), channels[i]);
    for (int j = 1; j <= LeadCount; ++j) {
      EXPECT_EQ(integer(csv.rows[j - 1][0]), j);
      EXPECT_TRUE(same("mean", j, real(csv.rows[j - 1][2]), t.CentringMeans[j - 1]));
      EXPECT_TRUE(same("sd", j, real(csv.rows[j - 1][3]), t.LeadDeviations[j - 1]));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, ResultsReadBack, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<MapCase>& param) { return param.param.name; });

// A CSV real is the shortest text that reads back to the same float, and
// values that are not finite have the names pandas and R read. A whole
// number carries ".0", so that a column of them reads as reals.
TEST(ResultsCsvReal, ReadsBackToTheSameBits) {
  using limits = std::numeric_limits<float>;
  struct Case {
    float value;
    const char* text;
  };
  const Case cases[] = {
      {0.1f, "0.1"},           {-0.0f, "-0.0"},
      {0.0f, "0.0"},           {1.0f, "1.0"},
      {-100.0f, "-100.0"},     {1.0e6f, "1e+06"},
      {123456792.0f, "123456792.0"}, {1.5f, "1.5"},
      {1.0f / 3.0f, "0.33333334"}, {16777216.0f, "16777216.0"},
      {limits::max(), "3.4028235e+38"}, {limits::denorm_min(), "1e-45"},
      {limits::min(), "1.1754944e-38"}, {limits::infinity(), "Inf"},
      {-limits::infinity(), "-Inf"},   {limits::quiet_NaN(), "NaN"},
      {-limits::quiet_NaN(), "NaN"},
  };
  for (const Case& c : cases) {
    std::string text;
    driver::appendCsvReal(text, c.value);
    EXPECT_EQ(text, c.text);
    EXPECT_TRUE(same("value", 0, real(text), c.value)) << text;
  }
}

// Over bit patterns of every exponent: the text reads back to the same
// bits, holds a point or an exponent (a real to pandas and R, never an
// integer), and is, but for the ".0" of a whole number, as short as the
// shortest fixed or exponent form that reads back.
TEST(ResultsCsvReal, IsTheShortestRealThatReadsBack) {
  std::uint32_t state = 12345u;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  auto shortest = [](float value, const char* form) {
    char text[128];
    for (int precision = 0;; ++precision) {
      std::snprintf(text, sizeof text, form, precision, static_cast<double>(value));
      if (bitsOf(std::strtof(text, nullptr)) == bitsOf(value)) return std::string(text);
    }
  };
  int wholeNumbers = 0;
  for (int i = 0; i < 100000; ++i) {
    std::uint32_t bits = next();
    // Every fourth one a whole number, which random bits seldom are.
    if (i % 4 == 0) {
      const float whole = static_cast<float>(static_cast<std::int32_t>(next()) >> (next() % 31));
      std::memcpy(&bits, &whole, sizeof bits);
    }
    float value;
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value)) continue;
    std::string text;
    driver::appendCsvReal(text, value);
    ASSERT_TRUE(same("value", i, real(text), value)) << text;
    ASSERT_NE(text.find_first_of(".e"), std::string::npos) << text;
    const std::string fixed = shortest(value, "%.*f"), exponent = shortest(value, "%.*e");
    std::size_t length = text.size();
    if (text.size() > 2 && text.ends_with(".0") && fixed.find('.') == std::string::npos) {
      ++wholeNumbers;
      length -= 2;
    }
    ASSERT_EQ(length, std::min(fixed.size(), exponent.size())) << text << " " << fixed << " " << exponent;
  }
  EXPECT_GT(wholeNumbers, 20000);
}

}  // namespace
