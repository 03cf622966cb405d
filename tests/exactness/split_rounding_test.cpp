// Rounding a sum by splitting against rounding it by conversion: where the
// operands' guards let the fast sums split, every result must keep its bits,
// including partial sums that fall below the normal float range; where they
// do not, the sums must still match because the conversions are used.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "driver/split_rounding.h"
#include "driver/steps.h"
#include "driver/tables.h"
#include "exactness/bits.h"
#include "exactness/levels.h"
#include "isa/instruction_set.h"
#include "reference/reference.h"

namespace {

using driver::LeadCount;
using exactness::Numbers;
using exactness::sameBits;

float withExponent(Numbers& numbers, int biasedExponent) {
  const std::uint32_t bits = static_cast<std::uint32_t>(numbers.next() & 0x807FFFFFu) |
                             (static_cast<std::uint32_t>(biasedExponent) << 23);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// The score sums with the operands at the very edge of what the guard lets
// split: the smallest eigenvector elements have exponent 54 and the smallest
// leads 97, so products are multiples of 2^-149. Lead 3 of every record is
// chosen to cancel the sum of the first two terms of one of the first three
// components, which leaves that score below 2^-126; it decides the share.
// One element with an exponent lower, and the guard refuses the split; an
// infinite lead does the same (in neighbouring records, so that the records
// rounded by splitting and those rounded by conversion on every level meet it). In every case the fast shares, the last score
// and the last magnitude sum keep the bits of the straightforward loops.
TEST(SplitRounding, ScoreSharesAtTheEdgeOfTheGuard) {
  constexpr int n = 37;
  Numbers numbers(31);
  driver::RunTables& t = driver::tables;
  t = driver::RunTables{};
  t.RecordCount = n;
  float* V = t.CovarianceMatrix;  // V(j, k) at [k * 60 + j]
  for (int k = 0; k < LeadCount; ++k)
    for (int j = 0; j < LeadCount; ++j)
      V[k * LeadCount + j] = j >= 3 ? 0.0f : withExponent(numbers, k < 3 ? 54 : 60 + (j * 7 + k) % 60);
  for (int r = 0; r < n; ++r) {
    float* L = &t.LeadMatrix[r * LeadCount];
    for (int j = 3; j < LeadCount; ++j) L[j] = withExponent(numbers, 97 + (j * 13 + r) % 30);
    const float* v = &V[(r % 3) * LeadCount];
    for (int attempt = 0;; ++attempt) {
      ASSERT_LT(attempt, 1000);
      L[0] = withExponent(numbers, 97);
      L[1] = withExponent(numbers, 97);
      float s = 0.0f;
      for (int j = 0; j < 2; ++j) s = static_cast<float>(static_cast<double>(v[j]) * L[j] + s);
      L[2] = static_cast<float>(-static_cast<double>(s) / v[2]);
      const float score = static_cast<float>(static_cast<double>(v[2]) * L[2] + s);
      const bool inGuard = std::fabs(L[2]) >= 0x1.0p-30f;  // exponent 97 or more
      if (inGuard && score != 0.0f && std::fabs(score) < std::numeric_limits<float>::min()) break;
    }
  }

  const float lowered = withExponent(numbers, 53);
  struct Variant {
    const char* what;
    void (*change)(driver::RunTables&, float);
    bool split;
  };
  const Variant variants[] = {
      {"at the edge", [](driver::RunTables&, float) {}, true},
      {"one element with exponent 53", [](driver::RunTables& u, float f) { u.CovarianceMatrix[5 * LeadCount + 2] = f; }, false},
      {"an infinite lead in four neighbouring records, one in every place of a block of four",
       [](driver::RunTables& u, float) {
         for (int r = 20; r < 24; ++r) u.LeadMatrix[r * LeadCount + 1] = INFINITY;
       },
       false},
  };
  static driver::RunTables expected;
  for (const Variant& variant : variants) {
    SCOPED_TRACE(variant.what);
    variant.change(t, lowered);
    for (const isa::Level level : exactness::levels()) {  // the guard's exponent ranges on every level
      const exactness::UseLevel use(level);
      EXPECT_EQ(driver::scoresMaySplit(driver::tables, n), variant.split) << exactness::levelName(level);
    }
    expected = t;
    reference::computeScoreRatios(expected);
    for (const isa::Level level : exactness::levels()) {
      const exactness::UseLevel use(level);
      SCOPED_TRACE(exactness::levelName(level));
      driver::computeScoreRatios(driver::tables);
      EXPECT_TRUE(sameBits("shares", t.ScoreRatioTable, expected.ScoreRatioTable,
                           driver::ScoredComponents * driver::MaxRecords));
      EXPECT_TRUE(sameBits("last score", &t.ComponentScore, &expected.ComponentScore, 1));
      EXPECT_TRUE(sameBits("last magnitude sum", &t.ScoreMagnitudeSum, &expected.ScoreMagnitudeSum, 1));
    }
  }
}

// The covariance guard at both of its bounds: leads and means whose smallest
// exponent is 76 may split and 75 may not; a largest exponent of 183 may and
// 184 may not; a NaN may not, nor leads near the largest float, whose sums
// overflow and come back. CR keeps the straightforward bits in every case.
TEST(SplitRounding, CovarianceAtTheBoundsOfTheGuard) {
  struct Bound {
    const char* what;
    int exponent;  // of one lead value
    bool split;
  };
  const Bound bounds[] = {{"least 76", 76, true},     {"least 75", 75, false}, {"greatest 183", 183, true},
                          {"greatest 184", 184, false}, {"NaN", 255, false},
                          {"sums of the leads overflow", 254, false}};
  constexpr int n = 41;
  for (const Bound& bound : bounds) {
    SCOPED_TRACE(bound.what);
    Numbers numbers(37);
    std::vector<float> leads(static_cast<std::size_t>(driver::MaxRecords) * LeadCount, 0.0f);
    for (int r = 0; r < n; ++r)
      for (int j = 0; j < LeadCount; ++j)
        leads[r * LeadCount + j] = withExponent(numbers, 100 + (r * 3 + j) % 40);
    leads[9 * LeadCount + 4] = withExponent(numbers, bound.exponent);
    if (bound.exponent == 254)  // up past the largest float and down again, in
      for (int r = 0; r < n; ++r)  // neighbouring leads, whose sums lie in differently rounded lanes
        for (int j = 4; j <= 5; ++j) leads[r * LeadCount + j] = r % 4 < 2 ? 3.0e38f : -3.0e38f;
    if (bound.exponent == 255) leads[9 * LeadCount + 4] = std::numeric_limits<float>::quiet_NaN();
    float referenceMeans[60], referenceDeviations[60], fastMeans[60], fastDeviations[60];
    static float referenceCovariance[3600], fastCovariance[3600];
    reference::CR(leads.data(), referenceMeans, referenceDeviations, referenceCovariance, n);
    for (const isa::Level level : exactness::levels()) {
      const exactness::UseLevel use(level);
      EXPECT_EQ(driver::covarianceMaySplit(leads.data(), referenceMeans, n), bound.split)
          << exactness::levelName(level);
    }
    for (const isa::Level level : exactness::levels()) {
      const exactness::UseLevel use(level);
      SCOPED_TRACE(exactness::levelName(level));
      driver::CR(leads.data(), fastMeans, fastDeviations, fastCovariance, n);
      EXPECT_TRUE(sameBits("means", fastMeans, referenceMeans, 60));
      EXPECT_TRUE(sameBits("deviations", fastDeviations, referenceDeviations, 60));
      EXPECT_TRUE(sameBits("covariance", fastCovariance, referenceCovariance, 3600));
    }
  }
}

}  // namespace
