// The calling contract: rejected arguments, storage that is never touched,
// the lower triangle that is never read, and what IND asks for.
#include <ostream>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "hoqrvs_problem.h"

namespace {

using hoqrvs_test::bits;
using hoqrvs_test::kSentinel;
using hoqrvs_test::Problem;
using hoqrvs_test::randomSymmetric;

// Compares by representation rather than by value: with float equality a NaN would differ from
// itself, and -0.0 would pass for 0.0.
std::vector<std::uint32_t> bitsOf(const std::vector<float>& v) {
    std::vector<std::uint32_t> out;
    for (float x : v) out.push_back(bits(x));
    return out;
}

// NA is the leading dimension and N the order. Each case breaks a single condition and keeps the
// other arguments acceptable, so a missing check cannot hide behind another one.
struct RejectedCase {
    int NA;
    int N;
    float EPS;
};

void PrintTo(const RejectedCase& c, std::ostream* out) {
    *out << "NA=" << c.NA << " N=" << c.N << " EPS=" << c.EPS;
}

class HoqrvsRejected : public ::testing::TestWithParam<RejectedCase> {};

TEST_P(HoqrvsRejected, SetsStatusAndTouchesNothing) {
    const RejectedCase& c = GetParam();
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    // Tables larger than any order asked for, filled with distinct values.
    std::vector<float> A(16), E(4), W(4);
    for (float& x : A) x = uniform(rng);
    for (float& x : E) x = uniform(rng);
    for (float& x : W) x = uniform(rng);
    // Taken once, before both passes, so a change made in either pass shows against the original
    // contents.
    const auto a0 = bitsOf(A), e0 = bitsOf(E), w0 = bitsOf(W);

    for (int wanted : {0, 1}) {
        // IND carries the request in and the status out. It needs a fresh copy for each pass, or
        // the 30000 from the first call would become the second request.
        int IND = wanted;
        HOQRVS(A.data(), c.NA, c.N, E.data(), W.data(), c.EPS, IND);
        EXPECT_EQ(IND, 30000);
        EXPECT_EQ(bitsOf(A), a0);
        EXPECT_EQ(bitsOf(E), e0);
        EXPECT_EQ(bitsOf(W), w0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HoqrvsRejected,
                         ::testing::Values(RejectedCase{1, 1, 1.0e-7f},   // order 1
                                           RejectedCase{3, 0, 1.0e-7f},   // order 0
                                           RejectedCase{3, -2, 1.0e-7f},  // negative order
                                           RejectedCase{3, 3, 0.0f},      // zero tolerance
                                           RejectedCase{3, 3, -0.0f},     // negative zero
                                           RejectedCase{3, 3, -1.0e-7f},  // negative tolerance
                                           RejectedCase{2, 3, 1.0e-7f}    // order above NA
                                           ));

// The leading dimension is n + 3, which leaves three spare rows under each column. For n = 2
// column 1 occupies elements 0 to 4 of A, and elements 2 to 4 keep the sentinel that the Problem
// constructor wrote.
TEST(HoqrvsContract, RowsBelowOrderAreNeverTouched) {
    std::mt19937 rng(11);
    for (int n : {2, 3, 7}) {
        for (int wanted : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "N=" << n << " IND=" << wanted);
            Problem p = randomSymmetric(n, rng, n + 3);
            ASSERT_EQ(p.run(wanted), 0);
            for (int j = 1; j <= n; ++j) {
                // The sentinel is a NaN, so only its bits can be compared; a float comparison
                // would fail even on untouched storage.
                for (int i = n + 1; i <= n + 3; ++i) EXPECT_EQ(bits(p.a(i, j)), bits(kSentinel));
            }
        }
    }
}

TEST(HoqrvsContract, StrictlyLowerTriangleIsNeverRead) {
    std::mt19937 rng(12);
    for (int n : {2, 3, 5, 12}) {
        for (int wanted : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "N=" << n << " IND=" << wanted);
            Problem full = randomSymmetric(n, rng);
            Problem upper = full;
            // Distinct NaN payloads, so that a copy into the results shows.
            for (int j = 1; j <= n; ++j) {
                for (int i = j + 1; i <= n; ++i) {
                    // i * 64 + j is unique because j stays below 64: row 3, column 1 gives 193,
                    // hence 0x7fc000c1. The payload is small enough to leave the exponent and the
                    // quiet bit alone.
                    upper.a(i, j) = std::bit_cast<float>(0x7fc00000u + static_cast<std::uint32_t>(i * 64 + j));
                }
            }
            // Copied before the run, which overwrites A; this is the only record of the NaNs that
            // were put in.
            Problem given = upper;
            ASSERT_EQ(full.run(wanted), 0);
            ASSERT_EQ(upper.run(wanted), 0);
            EXPECT_EQ(bitsOf(upper.E), bitsOf(full.E));
            // In the run without eigenvectors the lower triangle is checked against the NaNs in
            // given, not against full, whose lower triangle holds ordinary numbers.
            for (int j = 1; j <= n; ++j) {
                for (int i = 1; i <= n; ++i) {
                    // With eigenvectors A is all result; otherwise the lower
                    // triangle stays as the caller gave it.
                    const float expected = (wanted == 0 && i > j) ? given.a(i, j) : full.a(i, j);
                    EXPECT_EQ(bits(upper.a(i, j)), bits(expected)) << "(" << i << "," << j << ")";
                }
            }
        }
    }
}

TEST(HoqrvsContract, EigenvaluesDoNotDependOnAskingForVectors) {
    std::mt19937 rng(13);
    for (int n : {2, 3, 4, 9, 31, 60}) {
        SCOPED_TRACE(n);
        const Problem input = randomSymmetric(n, rng);
        // Three copies are needed because a run replaces the matrix by its results.
        Problem valuesOnly = input, withVectors = input, otherNonZero = input;
        ASSERT_EQ(valuesOnly.run(0), 0);
        ASSERT_EQ(withVectors.run(1), 0);
        ASSERT_EQ(otherNonZero.run(-7), 0);
        EXPECT_EQ(bitsOf(valuesOnly.E), bitsOf(withVectors.E));
        // Any non-zero IND asks for the eigenvectors.
        EXPECT_EQ(bitsOf(otherNonZero.E), bitsOf(withVectors.E));
        // A is compared only between the two runs that ask for eigenvectors; the run with IND = 0
        // leaves other data there.
        EXPECT_EQ(bitsOf(otherNonZero.A), bitsOf(withVectors.A));
    }
}

}  // namespace
