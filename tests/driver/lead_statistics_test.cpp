// The lead matrix, the centring and CR.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "driver/steps.h"
#include "driver/tables.h"

namespace {

using driver::LeadCount;
using driver::tables;

// Takes lead j and record r counted from 1. The leads of a record are adjacent, so lead(1, 2) is
// element 60.
float& lead(int j, int r) { return tables.LeadMatrix[(r - 1) * LeadCount + (j - 1)]; }

TEST(LeadMatrix, KeepsSixtyChannelsInAscendingOrder) {
  driver::clearTables(driver::tables);
  tables.RecordCount = 2;
  // Each value names its origin: 1033 is channel 33 of the second record. It is lead 31 because
  // channels 25 and 32 are left out before it.
  for (int r = 0; r < 2; ++r)
    for (int c = 1; c <= 64; ++c) tables.RawRecordTable[r].channels[c - 1] = 1000 * r + c;
  driver::buildLeadMatrix(driver::tables);
  EXPECT_EQ(lead(1, 1), 1.0f);
  EXPECT_EQ(lead(24, 1), 24.0f);
  EXPECT_EQ(lead(25, 1), 26.0f);
  EXPECT_EQ(lead(31, 2), 1033.0f);
  EXPECT_EQ(lead(60, 2), 1064.0f);
  for (int r = 1; r <= 2; ++r)
    for (int j = 1; j <= LeadCount; ++j)
      for (int excluded : {25, 32, 39, 46}) EXPECT_NE(lead(j, r), 1000.0f * (r - 1) + excluded);
  // Values beyond 2^24 are rounded to the nearest single
  tables.RawRecordTable[0].channels[0] = 16777217;
  // 16777217 is 2^24 + 1, which a single cannot hold; it lies halfway between two singles and goes
  // to the even one, 16777216.
  driver::buildLeadMatrix(driver::tables);
  EXPECT_EQ(lead(1, 1), 16777216.0f);
}

TEST(Centring, RunningSumIsRoundedAfterEveryAddition) {
  driver::clearTables(driver::tables);
  tables.RecordCount = 3;
  // In single precision 16777216 + 1 gives 16777216 again, so both ones are lost. A sum kept in
  // double would reach 16777218 and give another mean, which the second check rules out.
  lead(1, 1) = 16777216.0f;
  lead(1, 2) = 1.0f;
  lead(1, 3) = 1.0f;
  driver::centreLeads(driver::tables);
  EXPECT_EQ(tables.CentringMeans[0], static_cast<float>(16777216.0 / 3));
  EXPECT_NE(tables.CentringMeans[0], static_cast<float>(16777218.0 / 3));
  EXPECT_EQ(lead(1, 2), static_cast<float>(1.0 - static_cast<double>(tables.CentringMeans[0])));
}

TEST(CR, DivisorIsTheRecordCount) {
  driver::clearTables(driver::tables);
  lead(1, 1) = 1.0f;
  lead(1, 2) = -1.0f;
  // The values 1 and -1 have mean 0 and squares adding up to 2. Divided by 2 that is 1; a divisor
  // of n - 1 would give 2.
  const int n = 2;
  driver::CR(tables.LeadMatrix, tables.LeadMeans, tables.LeadDeviations, tables.CovarianceMatrix, n);
  EXPECT_EQ(tables.LeadMeans[0], 0.0f);
  EXPECT_EQ(tables.CovarianceMatrix[0], 1.0f);
  EXPECT_EQ(tables.LeadDeviations[0], 1.0f);
  // A lead that is 0 in every record has a zero row and column
  for (int l = 2; l <= LeadCount; ++l) {
    EXPECT_EQ(tables.CovarianceMatrix[(l - 1) * LeadCount], 0.0f);
    EXPECT_EQ(tables.CovarianceMatrix[l - 1], 0.0f);
  }
}

TEST(CR, OneCentredRecordGivesZeros) {
  driver::clearTables(driver::tables);
  std::memset(tables.LeadMeans, 0x7f, sizeof tables.LeadMeans);  // stale values are overwritten
  const int n = 1;
  driver::CR(tables.LeadMatrix, tables.LeadMeans, tables.LeadDeviations, tables.CovarianceMatrix, n);
  for (int i = 0; i < LeadCount; ++i) {
    EXPECT_EQ(tables.LeadMeans[i], 0.0f);
    EXPECT_EQ(tables.LeadDeviations[i], 0.0f);
  }
  for (float c : tables.CovarianceMatrix) EXPECT_EQ(c, 0.0f);
}

TEST(CR, CovarianceIsExactlySymmetricAndItsDiagonalIsTheSquaredDeviation) {
  driver::clearTables(driver::tables);
  // The fixed seed repeats the same data in each run. Dividing by 7 makes most values inexact, so
  // the sums really round and the symmetry is tested bit for bit.
  std::mt19937 generator(7);
  std::uniform_int_distribution<int> value(-500, 3000);
  const int n = 137;
  for (int r = 1; r <= n; ++r)
    for (int j = 1; j <= LeadCount; ++j) lead(j, r) = static_cast<float>(value(generator)) / 7.0f;
  driver::CR(tables.LeadMatrix, tables.LeadMeans, tables.LeadDeviations, tables.CovarianceMatrix, n);
  const float* c = tables.CovarianceMatrix;
  for (int k = 0; k < LeadCount; ++k) {
    // The diagonal element k * 60 + k is k * 61.
    EXPECT_EQ(tables.LeadDeviations[k], static_cast<float>(std::sqrt(static_cast<double>(c[k * 61]))));
    for (int l = 0; l < LeadCount; ++l) ASSERT_EQ(c[l * 60 + k], c[k * 60 + l]) << k << "," << l;
  }
}

}  // namespace
