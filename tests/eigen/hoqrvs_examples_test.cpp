// Small matrices whose results are known bit for bit: the float literals are
// the floats nearest to the values printed with eight significant digits.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "hoqrvs_problem.h"

namespace {

using hoqrvs_test::bits;
using hoqrvs_test::fromRows;
using hoqrvs_test::Problem;

void expectBits(const std::vector<float>& actual, const std::vector<float>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(bits(actual[i]), bits(expected[i])) << "element " << i + 1 << ": " << actual[i] << " expected "
                                                      << expected[i];
    }
}

Problem example3x3() { return fromRows({{4, 1, 2}, {1, 3, 0.5f}, {2, 0.5f, 1}}); }

TEST(HoqrvsExample, EigenvaluesOnlyLeaveHouseholderDataInA) {
    Problem p = example3x3();
    ASSERT_EQ(p.run(0), 0);
    // Row 1: H and u of the one reflection; rows 2-3: the reduced trailing
    // block of T, its lower triangle as given.
    expectBits({p.a(1, 1), p.a(1, 2), p.a(1, 3)}, {7.2360682f, 3.236068f, 2.0f});
    expectBits({p.a(2, 1), p.a(2, 2), p.a(2, 3)}, {1.0f, 1.8f, 1.1000001f});
    expectBits({p.a(3, 1), p.a(3, 2), p.a(3, 3)}, {2.0f, 0.5f, 2.2000003f});
    expectBits(p.E, {5.4999995f, 2.5000005f, -2.8225071e-7f});
}

TEST(HoqrvsExample, EigenvectorsOf3x3) {
    Problem p = example3x3();
    ASSERT_EQ(p.run(1), 0);
    expectBits(p.E, {5.4999995f, 2.5000005f, -2.8225071e-7f});
    expectBits(p.column(1), {0.81649655f, 0.40824834f, 0.40824822f});
}

TEST(HoqrvsExample, HugeToleranceReturnsDiagonalOfTridiagonalForm) {
    // With every off-diagonal element negligible no QR step is made, so E is
    // the diagonal of T (4, 1.8, 2.2000003), only put in order.
    Problem p = example3x3();
    ASSERT_EQ(p.run(0, 1.0e30f), 0);
    expectBits(p.E, {4.0f, 2.2000003f, 1.8f});
}

TEST(HoqrvsExample, OneQrStepOn2x2) {
    Problem p = fromRows({{2, 1}, {1, 2}});
    ASSERT_EQ(p.run(1), 0);
    expectBits(p.E, {3.0f, 1.0f});
    expectBits(p.column(1), {-0.70710677f, -0.70710677f});
    expectBits(p.column(2), {-0.70710677f, 0.70710677f});
}

struct DiagonalCase {
    std::vector<float> diagonal;
    std::vector<float> eigenvalues;
    std::vector<int> unitVectors;  // column j of the result is e(unitVectors[j])
};

void PrintTo(const DiagonalCase& c, std::ostream* out) {
    *out << "diagonal";
    for (float d : c.diagonal) *out << ' ' << d;
}

class HoqrvsDiagonal : public ::testing::TestWithParam<DiagonalCase> {};

TEST_P(HoqrvsDiagonal, EigenvaluesSortedAndUnitVectorsExchangedWithThem) {
    const DiagonalCase& c = GetParam();
    const int n = static_cast<int>(c.diagonal.size());
    Problem p(n, n);
    for (int j = 1; j <= n; ++j) {
        for (int i = 1; i <= n; ++i) p.a(i, j) = i == j ? c.diagonal[j - 1] : 0.0f;
    }
    ASSERT_EQ(p.run(1), 0);
    expectBits(p.E, c.eigenvalues);
    for (int j = 1; j <= n; ++j) {
        std::vector<float> unit(n, 0.0f);
        unit[c.unitVectors[j - 1] - 1] = 1.0f;
        SCOPED_TRACE(j);
        expectBits(p.column(j), unit);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HoqrvsDiagonal,
    ::testing::Values(
        // Equal eigenvalues come out in the opposite relative order.
        DiagonalCase{{1, 1, 2}, {2, 1, 1}, {3, 2, 1}},
        // Signed order: the negative eigenvalue of large magnitude comes last.
        DiagonalCase{{0, 0, 7, -7}, {7, 0, 0, -7}, {3, 2, 1, 4}},
        DiagonalCase{{3, 5}, {5, 3}, {2, 1}},
        // The zero matrix returns at once: no ordering, Q the identity.
        DiagonalCase{{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 2, 3, 4}}));

TEST(HoqrvsExample, ZeroMatrixEigenvaluesOnly) {
    Problem p(4, 4);
    for (float& x : p.A) x = 0.0f;
    ASSERT_EQ(p.run(0), 0);
    expectBits(p.E, {0, 0, 0, 0});
}

TEST(HoqrvsTolerance, OffDiagonalEqualToToleranceIsNotNegligible) {
    // For rows (0, b), (b, 3) with EPS = 0.5 the norm M rounds to 4 and the
    // tolerance t = M * EPS / 2 to 1, for b = 1 and for the float just below.
    Problem below = fromRows({{0, std::nextafter(1.0f, 0.0f)}, {std::nextafter(1.0f, 0.0f), 3}});
    ASSERT_EQ(below.run(1, 0.5f), 0);
    expectBits(below.E, {3.0f, 0.0f});  // marked at once: no QR step
    expectBits(below.column(1), {0.0f, 1.0f});

    Problem equal = fromRows({{0, 1}, {1, 3}});
    ASSERT_EQ(equal.run(1, 0.5f), 0);
    // A QR step was made: the eigenvalues (3 +- sqrt(13)) / 2.
    EXPECT_NEAR(equal.e(1), 3.3027756f, 1e-6f);
    EXPECT_NEAR(equal.e(2), -0.3027756f, 1e-6f);
}

}  // namespace
