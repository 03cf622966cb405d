// A call of HOQRVS in its own calling form, for the eigen solver tests: the
// column-major table A with leading dimension NA, the tables E and W, and the
// helpers to fill and inspect them.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <random>
#include <vector>

#include "eigen/hoqrvs.h"

namespace hoqrvs_test {

inline std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

// Marks storage the solver must neither read nor write.
inline const float kSentinel = std::bit_cast<float>(std::uint32_t{0x7fc0beefu});

struct Problem {
    int NA = 0;
    int N = 0;
    std::vector<float> A;
    // E and W start as NaN: a value read from them before it was written
    // would spoil the results.
    std::vector<float> E;
    std::vector<float> W;

    Problem(int na, int n)
        : NA(na), N(n), A(static_cast<std::size_t>(na) * n, kSentinel), E(n, kSentinel), W(n, kSentinel) {}

    float& a(int i, int j) { return A[static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(NA) * (j - 1)]; }
    float e(int j) const { return E[j - 1]; }

    // Calls the solver; returns IND on return.
    int run(int ind = 1, float eps = 1.0e-7f) {
        int IND = ind;
        HOQRVS(A.data(), NA, N, E.data(), W.data(), eps, IND);
        return IND;
    }

    // Column j, rows 1..N.
    std::vector<float> column(int j) {
        std::vector<float> v;
        for (int i = 1; i <= N; ++i) v.push_back(a(i, j));
        return v;
    }
};

// The symmetric matrix given by its rows, both triangles filled; rows N+1..NA
// hold the sentinel.
inline Problem fromRows(std::initializer_list<std::initializer_list<float>> rows, int na = 0) {
    const int n = static_cast<int>(rows.size());
    Problem p(na > 0 ? na : n, n);
    int i = 1;
    for (const auto& row : rows) {
        int j = 1;
        for (float x : row) p.a(i, j++) = x;
        ++i;
    }
    return p;
}

// A random symmetric matrix of order n with entries uniform in [-1, 1].
inline Problem randomSymmetric(int n, std::mt19937& rng, int na = 0) {
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    Problem p(na > 0 ? na : n, n);
    for (int j = 1; j <= n; ++j) {
        for (int i = 1; i <= j; ++i) {
            p.a(i, j) = uniform(rng);
            p.a(j, i) = p.a(i, j);
        }
    }
    return p;
}

}  // namespace hoqrvs_test
