// Accuracy on larger matrices, judged against LAPACK's double-precision
// symmetric solver: orthonormal eigenvectors, small residuals, descending
// eigenvalues close to the reference ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

#include "hoqrvs_problem.h"
#include "support/cycling_matrices.h"

extern "C" void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w,
                       double* work, const int* lwork, int* info, std::size_t jobzLength, std::size_t uploLength);

namespace {

using hoqrvs_test::Problem;
using hoqrvs_test::randomSymmetric;

// Eigenvalues of the float matrix, exactly widened to double, in descending
// order.
std::vector<double> referenceEigenvalues(Problem& p) {
    const int n = p.N;
    std::vector<double> a(static_cast<std::size_t>(n) * n);
    for (int j = 1; j <= n; ++j) {
        for (int i = 1; i <= n; ++i) a[(i - 1) + static_cast<std::size_t>(n) * (j - 1)] = p.a(std::min(i, j), std::max(i, j));
    }
    std::vector<double> w(n);
    const int lwork = 3 * n + 64;
    std::vector<double> work(lwork);
    int info = 0;
    dsyev_("N", "U", &n, a.data(), &n, w.data(), work.data(), &lwork, &info, 1, 1);
    EXPECT_EQ(info, 0);
    std::reverse(w.begin(), w.end());
    return w;
}

// Error measures of one solution, in units of FLT_EPSILON * ||A||_2 (for the
// residuals and eigenvalues) and of FLT_EPSILON (for orthonormality).
struct Errors {
    double orthogonality = 0;
    double residual = 0;
    double eigenvalue = 0;
};

// Solves a copy of the symmetric matrix in p and measures the result.
Errors solveAndMeasure(const Problem& input) {
    Problem original = input;
    Problem p = input;
    const int n = p.N;
    const std::vector<double> reference = referenceEigenvalues(original);
    EXPECT_EQ(p.run(1), 0);

    double norm = 0;
    for (double lambda : reference) norm = std::max(norm, std::fabs(lambda));
    if (norm == 0) norm = 1;

    Errors err;
    for (int j = 1; j <= n; ++j) {
        if (j > 1) {
            EXPECT_GE(p.e(j - 1), p.e(j)) << "order at " << j;
        }
        err.eigenvalue = std::max(err.eigenvalue, std::fabs(p.e(j) - reference[j - 1]) / (FLT_EPSILON * norm));

        for (int k = j; k <= n; ++k) {
            double dot = 0;
            for (int i = 1; i <= n; ++i) dot += static_cast<double>(p.a(i, j)) * p.a(i, k);
            err.orthogonality = std::max(err.orthogonality, std::fabs(dot - (j == k ? 1.0 : 0.0)) / FLT_EPSILON);
        }

        double residual = 0;
        for (int i = 1; i <= n; ++i) {
            double r = -static_cast<double>(p.e(j)) * p.a(i, j);
            for (int m = 1; m <= n; ++m) r += static_cast<double>(original.a(std::min(i, m), std::max(i, m))) * p.a(m, j);
            residual += r * r;
        }
        err.residual = std::max(err.residual, std::sqrt(residual) / (FLT_EPSILON * norm));
    }
    return err;
}

// Bounds, in the units above, for backward-stable float arithmetic on a
// matrix of order n: a few rounding errors per step of the order (the
// measured values stay below about n).
void expectAccurate(const Errors& err, int n) {
    const double bound = 2.0 * n + 4.0;
    EXPECT_LE(err.orthogonality, bound);
    EXPECT_LE(err.residual, bound);
    EXPECT_LE(err.eigenvalue, bound);
}

TEST(HoqrvsAccuracy, RandomSymmetricMatrices) {
    std::mt19937 rng(2024);
    for (int n = 2; n <= 60; ++n) {
        SCOPED_TRACE(n);
        expectAccurate(solveAndMeasure(randomSymmetric(n, rng)), n);
    }
}

// The covariance of rank-deficient, centred data, formed in float like the
// driver does: many eigenvalues at the rounding level, one cluster.
Problem lowRankCovariance(int n, int rank, int records, std::mt19937& rng) {
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::vector<float> basis(static_cast<std::size_t>(n) * rank);
    for (float& x : basis) x = normal(rng);
    std::vector<float> data(static_cast<std::size_t>(n) * records);
    for (int r = 0; r < records; ++r) {
        std::vector<float> weights(rank);
        for (float& x : weights) x = 10.0f * normal(rng);
        for (int i = 0; i < n; ++i) {
            float x = 0;
            for (int k = 0; k < rank; ++k) x += basis[i + static_cast<std::size_t>(n) * k] * weights[k];
            data[i + static_cast<std::size_t>(n) * r] = x;
        }
    }
    for (int i = 0; i < n; ++i) {
        float mean = 0;
        for (int r = 0; r < records; ++r) mean += data[i + static_cast<std::size_t>(n) * r];
        mean /= static_cast<float>(records);
        for (int r = 0; r < records; ++r) data[i + static_cast<std::size_t>(n) * r] -= mean;
    }
    Problem p(n, n);
    for (int j = 1; j <= n; ++j) {
        for (int i = 1; i <= j; ++i) {
            float sum = 0;
            for (int r = 0; r < records; ++r) {
                sum += data[(i - 1) + static_cast<std::size_t>(n) * r] * data[(j - 1) + static_cast<std::size_t>(n) * r];
            }
            p.a(i, j) = sum / static_cast<float>(records);
            p.a(j, i) = p.a(i, j);
        }
    }
    return p;
}

TEST(HoqrvsAccuracy, LowRankCovarianceMatrices) {
    std::mt19937 rng(60);
    struct Shape {
        int n, rank, records;
    };
    for (const Shape s : {Shape{60, 3, 40}, Shape{60, 20, 200}, Shape{60, 59, 60}, Shape{25, 1, 10}, Shape{8, 3, 500}}) {
        SCOPED_TRACE(testing::Message() << "n=" << s.n << " rank=" << s.rank);
        expectAccurate(solveAndMeasure(lowRankCovariance(s.n, s.rank, s.records, rng)), s.n);
    }
}

// Two-row blocks whose shifted step could only negate their coupling, step
// after step: the coupling is split off instead, and the results are as
// accurate as any other (the pair's two eigenvalues differ by less than half
// a unit in the last place of either).
TEST(HoqrvsAccuracy, TwoRowBlocksThatCouldOnlyCycle) {
    for (const testing_support::CyclingMatrix& m : testing_support::cyclingMatrices()) {
        SCOPED_TRACE(m.what);
        Problem p(m.N, m.N);
        p.A = m.A;
        expectAccurate(solveAndMeasure(p), m.N);
    }
}

}  // namespace
