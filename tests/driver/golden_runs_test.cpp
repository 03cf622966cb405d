// Whole runs of the executable against reference runs made independently of
// the project: console bytes, score-file bytes, failure line and exit status,
// at every instruction-set level this machine has (VORLAN4_ISA).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>

#include "driver/process_runner.h"
#include "isa/instruction_set.h"

namespace fs = std::filesystem;
using testing_support::readFileBytes;

namespace {

struct Expected {
  int exitStatus = -1;
  std::string failureLine;  // "severe (NN): message", empty for a normal run
};

// The value after `"key":` in the reference's summary: a number up to the
// next comma or line end, or a quoted string with its escapes undone.
std::string jsonField(const std::string& text, const std::string& key) {
  const std::string marker = "\"" + key + "\":";
  size_t at = text.find(marker);
  if (at == std::string::npos) return {};
  at = text.find_first_not_of(' ', at + marker.size());
  if (text[at] != '"') return text.substr(at, text.find_first_of(",\n}", at) - at);
  std::string value;
  for (size_t i = at + 1; i < text.size() && text[i] != '"'; ++i) {
    if (text[i] == '\\') ++i;
    value += text[i];
  }
  return value;
}

Expected readExpected(const fs::path& json) {
  const std::string text = readFileBytes(json);
  Expected expected;
  expected.exitStatus = std::stoi(jsonField(text, "exit_status"));
  const std::string number = jsonField(text, "number");
  const std::string message = jsonField(text, "message");
  if (!number.empty() && number != "null" && !message.empty())
    expected.failureLine = "severe (" + number + "): " + message;
  return expected;
}

// A reference run and the level it is run at.
class GoldenRun : public ::testing::TestWithParam<std::tuple<std::string, isa::Level>> {};

TEST_P(GoldenRun, MatchesReferenceByteForByte) {
  const auto& [run, level] = GetParam();
  if (level > isa::machineLevel()) GTEST_SKIP() << "this machine has no " << isa::levelName(level);
  const std::string levelName(isa::levelName(level));
  const fs::path reference = fs::path(VORLAN4_TEST_DATA) / "golden" / run;
  const fs::path drive = testing_support::scratchDirectory(run + "_" + levelName) / "d";
  fs::copy(reference / "d", drive, fs::copy_options::recursive);
  const auto result =
      testing_support::runProgram({VORLAN4_EXE}, readFileBytes(reference / "replies.txt"),
                                  {{"VORLAN4_DRIVE_D", drive.string()},
                                   {"VORLAN4_CONSOLE_ENCODING", "cp932"},
                                   {"VORLAN4_ISA", levelName}});
  const Expected expected = readExpected(reference / "expected.json");
  ASSERT_EQ(expected.failureLine.empty(), expected.exitStatus == 0) << "summary not understood";

  EXPECT_EQ(result.exitStatus, expected.exitStatus);
  EXPECT_EQ(result.out, readFileBytes(reference / "console.bin"));
  if (expected.failureLine.empty()) {
    EXPECT_EQ(result.err, "");
  } else {
    EXPECT_NE(result.err.find("vorlan4: " + expected.failureLine + "\n"), std::string::npos)
        << result.err;
  }
  if (fs::exists(reference / "scores.bin")) {
    // The score file lies beside the data file, with the output suffix.
    fs::path scores;
    for (const auto& entry : fs::directory_iterator(drive / "data" / "map"))
      if (entry.path().extension() == ".pct" || entry.path().extension() == ".pcs")
        scores = entry.path();
    ASSERT_FALSE(scores.empty()) << "no score file written";
    EXPECT_EQ(readFileBytes(scores), readFileBytes(reference / "scores.bin"));
  }
  fs::remove_all(drive.parent_path());
}

INSTANTIATE_TEST_SUITE_P(
    ReferenceRuns, GoldenRun,
    ::testing::Combine(::testing::Values("at_n001", "at_n060", "stt_n250", "missing_file", "short_file"),
                       ::testing::Values(isa::Level::Plain, isa::Level::Avx2, isa::Level::Avx512)),
    [](const ::testing::TestParamInfo<GoldenRun::ParamType>& param) {
      return std::get<0>(param.param) + "_" + std::string(isa::levelName(std::get<1>(param.param)));
    });

}  // namespace
