// Matrices on which the QR iteration can never mark every off-diagonal
// element negligible: the call must still return, with IND = 30001.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "hoqrvs_problem.h"

namespace {

using hoqrvs_test::fromRows;
using hoqrvs_test::Problem;
using hoqrvs_test::randomSymmetric;

struct DivergentCase {
    std::string what;
    Problem problem;
    float eps;
};

std::vector<DivergentCase> divergentCases() {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::mt19937 rng(99);
    Problem nan60 = randomSymmetric(60, rng);
    nan60.a(17, 40) = nan;

    std::vector<DivergentCase> cases;
    cases.push_back({"NaN in the upper triangle", fromRows({{4, nan, 2}, {nan, 3, 0.5f}, {2, 0.5f, 1}}), 1.0e-7f});
    cases.push_back({"NaN in a 60 x 60 matrix", nan60, 1.0e-7f});
    // Squares overflow to infinity in the reduction and turn T into NaN.
    cases.push_back({"huge entries", fromRows({{3e38f, 3e38f, 3e38f}, {3e38f, 3e38f, 3e38f}, {3e38f, 3e38f, 3e38f}}), 1.0e-7f});
    // M * EPS / N underflows to 0: nothing is ever strictly below it.
    cases.push_back({"tolerance rounds to zero", fromRows({{1e-39f, 1e-39f}, {1e-39f, 1e-39f}}), 1.0e-7f});
    cases.push_back({"tiny full matrix", fromRows({{2e-39f, 1e-39f, 3e-39f}, {1e-39f, 1e-39f, 1e-39f}, {3e-39f, 1e-39f, 4e-39f}}),
                     1.0e-7f});
    cases.push_back({"NaN tolerance", fromRows({{2, 1}, {1, 2}}), nan});
    return cases;
}

TEST(HoqrvsConvergence, StopsAfterBoundedNumberOfSteps) {
    for (const DivergentCase& c : divergentCases()) {
        for (int wanted : {0, 1}) {
            SCOPED_TRACE(c.what + (wanted ? ", eigenvectors" : ", eigenvalues only"));
            Problem p = c.problem;
            EXPECT_EQ(p.run(wanted, c.eps), 30001);
        }
    }
}

TEST(HoqrvsConvergence, SmallestMatrixWithNonZeroToleranceConverges) {
    // The same shape as the underflowing case, scaled so that t is a normal
    // float: the bound must not stop an ordinary iteration.
    Problem p = fromRows({{1e-30f, 1e-30f}, {1e-30f, 1e-30f}});
    ASSERT_EQ(p.run(1), 0);
    EXPECT_NEAR(p.e(1), 2e-30f, 1e-36f);
    EXPECT_NEAR(p.e(2), 0.0f, 1e-36f);
}

}  // namespace
