// The layout of a score-file line.
#include <gtest/gtest.h>

#include <ostream>
#include <limits>

#include "driver/steps.h"

namespace {

struct RecordCase {
  int record, label;
  float p1, p2, p3;
  std::string line;
};

void PrintTo(const RecordCase& c, std::ostream* out) {
  *out << "record " << c.record << ", label " << c.label;
}

class ScoreRecord : public ::testing::TestWithParam<RecordCase> {};

TEST_P(ScoreRecord, Layout) {
  const RecordCase& c = GetParam();
  const std::string line = driver::scoreRecord(c.record, c.label, c.p1, c.p2, c.p3);
  EXPECT_EQ(line, c.line);
  EXPECT_EQ(line.size(), 42u);
}

const float nan = std::numeric_limits<float>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Cases, ScoreRecord,
    ::testing::Values(
        RecordCase{7, 123, 0.5f, 0.25f, 0.0625f, "    7\t     123\t  0.5000\t  0.2500\t  0.0625\t"},
        // exact halves go to the even digit; tiny shares are zero; a share of 1
        RecordCase{1, 1, 0.03125f, 0.09375f, 0.00004f, "    1\t       1\t  0.0312\t  0.0938\t  0.0000\t"},
        RecordCase{500, -1234567, 1.0f, 0.0f, 0.99999f, "  500\t-1234567\t  1.0000\t  0.0000\t  1.0000\t"},
        RecordCase{2, 12345678, nan, nan, nan, "    2\t12345678\t NaN    \t NaN    \t NaN    \t"},
        // a label too wide for its field fills it with asterisks, the line goes on
        RecordCase{3, 123456789, 0.1f, 0.2f, 0.3f, "    3\t********\t  0.1000\t  0.2000\t  0.3000\t"}),
    [](const ::testing::TestParamInfo<RecordCase>& param) { return "record" + std::to_string(param.param.record); });

}  // namespace
