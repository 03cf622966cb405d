// The fast HOQRVS and CR against their straightforward forms, bit for bit, on
// matrices and lead tables beyond what a run gives them: other orders and
// leading dimensions, garbage in the triangle that is never read, leads that
// are not centred, values whose differences are not exact in single precision.
#include <ostream>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "driver/steps.h"
#include "eigen/hoqrvs.h"
#include "exactness/bits.h"
#include "exactness/levels.h"
#include "reference/reference.h"
#include "support/cycling_matrices.h"

namespace {

using exactness::Numbers;
using exactness::sameBits;

struct SolverCase {
  int N;
  int NA;
  int IND;
};

void PrintTo(const SolverCase& c, std::ostream* out) {
  *out << "N=" << c.N << " NA=" << c.NA << " IND=" << c.IND;
}

class HoqrvsMatchesReference : public testing::TestWithParam<SolverCase> {};

// A symmetric matrix made of a few strong directions plus small noise, so
// that it has well separated and clustered eigenvalues; the strictly lower
// triangle holds NaN and the rows below N hold a pattern that must survive.
std::vector<float> solverInput(const SolverCase& c, std::uint64_t seed) {
  Numbers numbers(seed);
  std::vector<float> A(static_cast<std::size_t>(c.NA) * c.N);
  for (std::size_t i = 0; i < A.size(); ++i) A[i] = static_cast<float>(i) * 0.25f;
  std::vector<double> directions(3 * static_cast<std::size_t>(c.N));
  for (double& d : directions) d = numbers.unit();
  for (int j = 0; j < c.N; ++j) {
    for (int i = 0; i < c.N; ++i) {
      float& a = A[i + static_cast<std::size_t>(c.NA) * j];
      if (i > j) {
        a = std::numeric_limits<float>::quiet_NaN();
        continue;
      }
      double v = 1.0e-3 * numbers.unit();
      for (int d = 0; d < 3; ++d)
        v += (100.0 / (d + 1)) * directions[d * c.N + i] * directions[d * c.N + j];
      a = static_cast<float>(v);
    }
  }
  return A;
}

TEST_P(HoqrvsMatchesReference, SameTablesAndStatus) {
  const SolverCase c = GetParam();
  for (const isa::Level level : exactness::levels()) {
    const exactness::UseLevel use(level);
    SCOPED_TRACE("instruction set " + exactness::levelName(level));
    for (std::uint64_t seed = 1; seed <= 3; ++seed) {
      std::vector<float> fastA = solverInput(c, seed * 7919 + c.N);
      std::vector<float> referenceA = fastA;
      std::vector<float> fastE(c.N, -1.0f), referenceE(c.N, -1.0f);
      std::vector<float> fastW(c.N, -2.0f), referenceW(c.N, -2.0f);
      int fastIND = c.IND;
      int referenceIND = c.IND;
      const float eps = 1.0e-7f;
      HOQRVS(fastA.data(), c.NA, c.N, fastE.data(), fastW.data(), eps, fastIND);
      HOQRVS_reference(referenceA.data(), c.NA, c.N, referenceE.data(), referenceW.data(), eps,
                       referenceIND);
      ASSERT_EQ(fastIND, referenceIND) << "seed " << seed;
      EXPECT_TRUE(sameBits("E", fastE.data(), referenceE.data(), c.N)) << "seed " << seed;
      EXPECT_TRUE(sameBits("W", fastW.data(), referenceW.data(), c.N)) << "seed " << seed;
      // The whole storage: results, the lower triangle with eigenvalues only,
      // and the rows below N.
      EXPECT_TRUE(sameBits("A", fastA.data(), referenceA.data(), c.NA * c.N)) << "seed " << seed;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    OrdersAndLeadingDimensions, HoqrvsMatchesReference,
    testing::Values(SolverCase{2, 2, 1}, SolverCase{3, 3, 1}, SolverCase{3, 5, 0},
                    SolverCase{4, 4, 1}, SolverCase{5, 8, 1}, SolverCase{7, 7, 0},
                    SolverCase{16, 16, 1}, SolverCase{33, 40, 1}, SolverCase{38, 41, 1},
                    SolverCase{60, 60, 1}, SolverCase{60, 60, 0}, SolverCase{60, 61, 1},
                    SolverCase{63, 63, 1}, SolverCase{64, 64, 1}, SolverCase{65, 65, 1},
                    SolverCase{70, 75, 1}, SolverCase{97, 100, 1}, SolverCase{97, 97, 0}),
    [](const testing::TestParamInfo<SolverCase>& param) {
      const SolverCase& c = param.param;
      std::string name = "N";
      name += std::to_string(c.N);
      name += "_NA";
      name += std::to_string(c.NA);
      name += c.IND ? "_vectors" : "_values";
      return name;
    });

TEST(HoqrvsMatchesReference, DiagonalAndZeroMatrices) {
  for (const isa::Level level : exactness::levels()) {
    const exactness::UseLevel use(level);
    SCOPED_TRACE("instruction set " + exactness::levelName(level));
    for (const bool zero : {false, true}) {
      const int N = 60;
      std::vector<float> fastA(N * N, 0.0f);
      if (!zero)
        for (int j = 0; j < N; ++j) fastA[j + N * j] = static_cast<float>((j * 37) % 11);
      std::vector<float> referenceA = fastA;
      std::vector<float> fastE(N), referenceE(N), fastW(N), referenceW(N);
      int fastIND = 1, referenceIND = 1;
      HOQRVS(fastA.data(), N, N, fastE.data(), fastW.data(), 1.0e-7f, fastIND);
      HOQRVS_reference(referenceA.data(), N, N, referenceE.data(), referenceW.data(), 1.0e-7f,
                       referenceIND);
      EXPECT_EQ(fastIND, referenceIND);
      EXPECT_TRUE(sameBits("E", fastE.data(), referenceE.data(), N));
      EXPECT_TRUE(sameBits("W", fastW.data(), referenceW.data(), N));
      EXPECT_TRUE(sameBits("A", fastA.data(), referenceA.data(), N * N));
    }
  }
}

// Two-row blocks that a step could only turn round in a cycle take the same
// way out in every form, with eigenvalues only and with eigenvectors.
TEST(HoqrvsMatchesReference, TwoRowBlocksThatCouldOnlyCycle) {
  for (const isa::Level level : exactness::levels()) {
    const exactness::UseLevel use(level);
    SCOPED_TRACE("instruction set " + exactness::levelName(level));
    for (const testing_support::CyclingMatrix& m : testing_support::cyclingMatrices()) {
      for (const int wanted : {0, 1}) {
        SCOPED_TRACE(m.what + (wanted ? ", eigenvectors" : ", eigenvalues only"));
        const int N = m.N;
        std::vector<float> fastA = m.A, referenceA = m.A;
        std::vector<float> fastE(N), referenceE(N), fastW(N), referenceW(N);
        int fastIND = wanted, referenceIND = wanted;
        HOQRVS(fastA.data(), N, N, fastE.data(), fastW.data(), 1.0e-7f, fastIND);
        HOQRVS_reference(referenceA.data(), N, N, referenceE.data(), referenceW.data(), 1.0e-7f,
                         referenceIND);
        EXPECT_EQ(fastIND, 0);
        EXPECT_EQ(referenceIND, 0);
        EXPECT_TRUE(sameBits("E", fastE.data(), referenceE.data(), N));
        EXPECT_TRUE(sameBits("W", fastW.data(), referenceW.data(), N));
        EXPECT_TRUE(sameBits("A", fastA.data(), referenceA.data(), N * N));
      }
    }
  }
}

// Lead tables that are not centred, with differences from the means that a
// float cannot hold, and a lead that is constant; every record count from one
// up to the full table. The reference accumulates every covariance element on
// its own, so equal bits here also show that computing one triangle and
// mirroring it gives what accumulating both would.
TEST(CrMatchesReference, MeansDeviationsAndEveryCovarianceElement) {
  for (const int n : {1, 2, 3, 4, 5, 17, 64, 333, 499, 500}) {
    Numbers numbers(static_cast<std::uint64_t>(n) * 104729);
    std::vector<float> leads(static_cast<std::size_t>(driver::MaxRecords) * driver::LeadCount, 0.0f);
    for (int r = 0; r < n; ++r) {
      for (int j = 0; j < driver::LeadCount; ++j) {
        const double scale = j % 3 == 0 ? 3.0e7 : j % 3 == 1 ? 1.0 : 1.0e-3;
        leads[r * driver::LeadCount + j] =
            j == 7 ? 12345.0f : static_cast<float>(scale * numbers.unit() + (j == 11 ? 5.0e6 : 0.0));
      }
    }
    float fastMeans[60], referenceMeans[60], fastDeviations[60], referenceDeviations[60];
    static float fastCovariance[3600], referenceCovariance[3600];
    reference::CR(leads.data(), referenceMeans, referenceDeviations, referenceCovariance, n);
    for (const isa::Level level : exactness::levels()) {
      const exactness::UseLevel use(level);
      SCOPED_TRACE("n = " + std::to_string(n) + ", " + exactness::levelName(level));
      driver::CR(leads.data(), fastMeans, fastDeviations, fastCovariance, n);
      EXPECT_TRUE(sameBits("means", fastMeans, referenceMeans, 60));
      EXPECT_TRUE(sameBits("deviations", fastDeviations, referenceDeviations, 60));
      EXPECT_TRUE(sameBits("covariance", fastCovariance, referenceCovariance, 3600));
    }
  }
}

}  // namespace
