// HOQRVS: Householder tridiagonalisation, explicitly shifted QR iteration with
// Wilkinson shifts, and selection ordering of a real symmetric matrix.
//
// Every statement below computes its formula in double precision from float
// operands, in the grouping written, and rounds the result to float once when
// it is stored. Products are never fused with the following addition
// (-ffp-contract=off). The statements keep the 1-based indexing and the loop
// orders of the algorithm, since the results depend on them bit for bit.
//
// Organisation. Speed comes only from doing independent work side by side;
// every stored value is still made by the same double operations on the same
// operands in the same order as in the straightforward form:
//  - Reduction: the sums p(i) of B u are serial chains over j, independent
//    across i; the chains of neighbouring rows go in the lanes of one vector,
//    up to eight groups of lanes in one pass so that their roundings overlap.
//    With eigenvectors, A is replaced by Q in the end, so its strictly lower
//    triangle is free: the reduction first completes it from the upper
//    triangle and then keeps both triangles (SymmetricUpdate; element (j, i)
//    is the sum of the same two products as (i, j), added the other way
//    round, which gives the same bits). Row i of B then holds the terms of
//    chain i in their order, and the chains lie side by side down every
//    column (RowsSideBySide): every load is a piece of a column as it lies.
//    With eigenvalues only, the lower triangle is left as the caller gave
//    it: the elements come through 4 x 4 transposes of column pieces above
//    the diagonal and straight down the columns below it (RowProducts), and
//    the update covers the upper triangle (TriangleUpdate). The updates are
//    independent per element and go by blocks of rows.
//  - Accumulation of Q: the sums s(j) are chains down column j of Q. Q is
//    built transposed, so that these chains run along rows too
//    (RowsSideBySide, u read from row k, s written down column k); the
//    update goes by blocks of rows (SquareUpdate) and the finished Q is
//    transposed into place.
//  - QR steps: c and s of each rotation are a serial chain of divisions and
//    square roots on T; each rotation is applied to A (rotatePair) as soon
//    as the next link of the chain has been started, so that the processor
//    overlaps that work with the chain.
// The steps are written once over a set of kernels (eigen/hoqrvs_steps.h):
// the plain forms, which every processor runs, and on x86-64 the AVX2 and
// AVX-512 forms (eigen/hoqrvs_x86.cpp). The set is the level in use
// (isa/instruction_set.h).
// Every product here is rounded on its own before the addition that follows
// it: fused multiply-adds are ruled out in this file itself (the header
// included first), so that the results stay the same however the file is
// compiled.
#include "arith/exact_arithmetic.h"

#include "eigen/hoqrvs.h"

#include <cmath>
#include <utility>

#include "eigen/hoqrvs_steps.h"
#include "eigen/hoqrvs_x86.h"
#include "isa/instruction_set.h"

namespace hoqrvs {
namespace {

constexpr int Rejected = 30000;
constexpr int NotConverged = 30001;

// With eigenvectors, A is replaced by Q at the end, so its strictly lower
// triangle may serve as the mirror of the upper one.
void reduce(const Tables& t, int N, bool vectors) {
  if (vectors)
    for (int j = 1; j <= N; ++j)
      for (int i = j + 1; i <= N; ++i) t.a(i, j) = t.a(j, i);
  if constexpr (isa::X86Kernels) {
    switch (isa::level()) {
      case isa::Level::Avx512: return reduceAvx512(t, N, vectors);
      case isa::Level::Avx2: return reduceAvx2(t, N, vectors);
      case isa::Level::Plain: break;
    }
  }
  reduceBody<PlainKernels>(t, N, vectors);
}

void accumulate(const Tables& t, int N) {
  if constexpr (isa::X86Kernels) {
    switch (isa::level()) {
      case isa::Level::Avx512: return accumulateAvx512(t, N);
      case isa::Level::Avx2: return accumulateAvx2(t, N);
      case isa::Level::Plain: break;
    }
  }
  accumulateBody<PlainKernels>(t, N);
}

// Largest row sum of |T|.
float rowSumNorm(const Tables& t, int N) {
  float M = static_cast<float>(std::fabs(dbl(t.e(1))) + std::fabs(dbl(t.w(1))));
  for (int j = 2; j <= N; ++j) {
    const double v = (std::fabs(dbl(t.w(j - 1))) + std::fabs(dbl(t.e(j)))) + std::fabs(dbl(t.w(j)));
    if (v >= dbl(M)) M = static_cast<float>(v);
  }
  return M;
}

// The iteration compiled for each instruction set, everything it calls built
// into it: a call would have the chain's values stored around it and loaded
// back, and that would lengthen the chain by the trip through memory.
[[gnu::flatten]] bool iteratePlain(const Tables& t, int N, bool vectors, float tol) {
  return iterateBody<PlainKernels>(t, N, vectors, tol);
}

bool iterate(const Tables& t, int N, bool vectors, float tol) {
  if constexpr (isa::X86Kernels) {
    switch (isa::level()) {
      case isa::Level::Avx512: return iterateAvx512(t, N, vectors, tol);
      case isa::Level::Avx2: return iterateAvx2(t, N, vectors, tol);
      case isa::Level::Plain: break;
    }
  }
  return iteratePlain(t, N, vectors, tol);
}

// Selection sort into descending order; each exchange of two eigenvalues
// exchanges their columns of A too.
void order(const Tables& t, int N, bool vectors) {
  for (int j = 1; j <= N - 1; ++j) {
    int k = j;
    float m = t.e(j);
    for (int i = j + 1; i <= N; ++i) {
      if (t.e(i) > m) {
        m = t.e(i);
        k = i;
      }
    }
    if (k != j) {
      std::swap(t.e(j), t.e(k));
      if (vectors) {
        for (int i = 1; i <= N; ++i) std::swap(t.a(i, j), t.a(i, k));
      }
    }
  }
}

}  // namespace

}  // namespace hoqrvs

void HOQRVS(float* A, const int& NA, const int& N, float* E, float* W, const float& EPS, int& IND) {
  using namespace hoqrvs;
  // Rejected before any table is touched.
  if (EPS <= 0.0f || N < 2 || N > NA) {
    IND = Rejected;
    return;
  }
  const bool vectors = IND != 0;
  const Tables t{A, NA, E, W};

  reduce(t, N, vectors);
  if (vectors) accumulate(t, N);

  const float M = rowSumNorm(t, N);
  if (M == 0.0f) {
    // The matrix is zero: E is zero and A, with eigenvectors, the identity.
    IND = 0;
    return;
  }
  const float tol = static_cast<float>(dbl(M) * dbl(EPS) / N);

  if (!iterate(t, N, vectors, tol)) {
    IND = NotConverged;
    return;
  }
  order(t, N, vectors);
  IND = 0;
}
