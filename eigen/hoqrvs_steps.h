// The steps of HOQRVS (eigen/hoqrvs.cpp), written once over a set of
// kernels: the plain forms here, the x86-64 vector forms in
// eigen/hoqrvs_x86.cpp. Each kernel set performs the same double operations
// on the same operands in the same order, so every set gives the same bits.
//
// A kernel set K provides
//   K::chains<Kernel>(B, NA, u, ustep, n, out, step)  the chains of a kernel
//                                                    below (RowProducts,
//                                                    RowsSideBySide);
//   K::update<Update>(B, NA, x, y, ystep, n)          an update below
//                                                    (TriangleUpdate,
//                                                    SymmetricUpdate,
//                                                    SquareUpdate);
//   K::rotatePair(x, y, N, c, s)                      rotation j of a QR step.
//
// Included by eigen/hoqrvs.cpp and eigen/hoqrvs_x86.cpp after their rule
// against fused multiply-adds, which governs this code as well.
#pragma once

#include <cmath>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace hoqrvs {

// QR steps allowed per order of the matrix in one call. The iteration itself
// has no bound: a non-finite matrix (t or T turns NaN, nothing is ever
// negligible) or a tolerance that underflows to zero would otherwise loop
// for ever. A converging iteration takes fewer than two steps per eigenvalue
// (about 80 for a 60 x 60 covariance matrix), so the bound leaves a wide
// margin.
constexpr int StepsPerOrder = 30;

// Widens a float operand so that the formula around it is evaluated in double.
constexpr double dbl(float x) { return x; }

// 1-based accessors of the caller's tables; A is column-major with leading
// dimension NA.
struct Tables {
  float* A;
  int NA;
  float* E;
  float* W;

  float& a(int i, int j) const { return A[(i - 1) + static_cast<std::ptrdiff_t>(NA) * (j - 1)]; }
  float& e(int j) const { return E[j - 1]; }
  float& w(int j) const { return W[j - 1]; }
};

// The sums of the reduction and of the accumulation of Q. Both are chains
// over the elements of one row or one column of the trailing block, serial
// within a chain and independent between chains. The vector forms carry
// several chains side by side, one in each double lane (four with AVX2, eight
// with AVX-512), and take the elements of neighbouring columns row by row
// through 4 x 4 transposes of column pieces, so that the loads read
// contiguous memory. Each chain still adds its terms one at a time in the
// order of its scalar form; several groups of lanes are carried at once so
// that the rounding of one step overlaps the others.
//
// In both, B points at the first element of the trailing block (row and
// column k + 1), n is its order, u its vector (contiguous); index r is a row,
// m a column of the block. The sum of chain m is stored at out[m * step].

// Reduction, p = B u over the upper triangle: the chain of row m adds
// B(r, m) u(r) for r = 0 .. m (column m down to the diagonal), then
// B(m, r) u(r) for r = m + 1 .. n - 1 (row m right of it).
//
// The vector forms take a group of chains m0 .. m0 + L - 1 row by row. Rows
// above the group are rows of transposed column blocks; rows below it are
// read down their column (L contiguous elements); on the L rows of the group
// lane l takes the transposed column while r <= m0 + l and the column of r
// beyond. Rows go in blocks of four from row 0; the rows of a shorter last
// block are taken element by element where they are not below the group.
struct RowProducts {
  static float one(const float* B, std::ptrdiff_t NA, const float* u, std::ptrdiff_t ustep, int n, int m) {
    float p = 0.0f;
    for (int r = 0; r <= m; ++r) p = static_cast<float>(dbl(p) + dbl(B[r + m * NA]) * dbl(u[r * ustep]));
    for (int r = m + 1; r < n; ++r)
      p = static_cast<float>(dbl(p) + dbl(B[m + r * NA]) * dbl(u[r * ustep]));
    return p;
  }

  static float element(const float* B, std::ptrdiff_t NA, int r, int m) {
    return r <= m ? B[r + m * NA] : B[m + r * NA];
  }
};

// Chains along the rows of a block whose neighbouring rows lie side by side
// down every column: chain m adds M(m, r) u(r) for r = 0 .. n - 1, and each
// row r of the vector forms is a piece of column r, loaded as it lies. The
// reduction with eigenvectors keeps B symmetric, so row m holds the terms of
// chain m of p = B u in their order (column m down to the diagonal, then row
// m right of it); the accumulation holds Q transposed, so row m holds column
// m of Q.
struct RowsSideBySide {
  static float one(const float* M, std::ptrdiff_t NA, const float* u, std::ptrdiff_t ustep, int n, int m) {
    float p = 0.0f;
    for (int r = 0; r < n; ++r) p = static_cast<float>(dbl(p) + dbl(M[m + r * NA]) * dbl(u[r * ustep]));
    return p;
  }
};

// The chains m = 0 .. n - 1 of a kernel: the scalar form one by one; with
// AVX2, passes of up to eight groups of four; with AVX-512, passes of up to
// eight groups of eight (a block of order below 8 in groups of four). Below
// order 4 the scalar form.
template <class Kernel>
void chainsScalar(const float* B, std::ptrdiff_t NA, const float* u, std::ptrdiff_t ustep, int n, float* out,
                  std::ptrdiff_t step) {
  for (int m = 0; m < n; ++m) out[m * step] = Kernel::one(B, NA, u, ustep, n, m);
}

// The updates that follow the sums: every element is computed on its own, so
// the vector forms go by blocks of rows (eight with AVX-512, then four, then
// the last rows with the scalar form), holding the vectors of the block
// widened in registers across the columns. B is the trailing block of order
// n; x is contiguous, y(j) is at y[j * ystep].

// Reduction: the upper triangle of B += u g^T + g u^T, x = u, y = g.
// Element (i, j), i <= j, becomes (u(j) g(i) + g(j) u(i)) + B(i, j). On the
// diagonal block the rows below the diagonal are computed too and written
// back as they were.
struct TriangleUpdate {
  static void rows(float* B, std::ptrdiff_t NA, const float* x, const float* y, std::ptrdiff_t ystep, int n,
                   int i0) {
    for (int j = i0; j < n; ++j) {
      const double f = dbl(x[j]);
      const double g = dbl(y[j * ystep]);
      float* column = B + j * NA;
      for (int i = i0; i <= j; ++i)
        column[i] = static_cast<float>((f * dbl(y[i * ystep]) + g * dbl(x[i])) + dbl(column[i]));
    }
  }
  // The same with x and y already widened (contiguous).
  static void widenedRows(float* B, std::ptrdiff_t NA, const double* x, const double* y, int n) {
    for (int j = 0; j < n; ++j) {
      const double f = x[j];
      const double g = y[j];
      float* column = B + j * NA;
      for (int i = 0; i <= j; ++i) column[i] = static_cast<float>((f * y[i] + g * x[i]) + dbl(column[i]));
    }
  }
};

// Reduction with both triangles kept: B += u g^T + g u^T over the whole
// block, x = u, y = g. Element (i, j) becomes (u(j) g(i) + g(j) u(i)) +
// B(i, j) for every i and j; below the diagonal that is the element above it
// (the same two products, added the other way round).
struct SymmetricUpdate {
  static void rows(float* B, std::ptrdiff_t NA, const float* x, const float* y, std::ptrdiff_t ystep, int n,
                   int i0) {
    for (int j = 0; j < n; ++j) {
      const double f = dbl(x[j]);
      const double g = dbl(y[j * ystep]);
      float* column = B + j * NA;
      for (int i = i0; i < n; ++i)
        column[i] = static_cast<float>((f * dbl(y[i * ystep]) + g * dbl(x[i])) + dbl(column[i]));
    }
  }
  static void widenedRows(float* B, std::ptrdiff_t NA, const double* x, const double* y, int n) {
    for (int j = 0; j < n; ++j) {
      const double f = x[j];
      const double g = y[j];
      float* column = B + j * NA;
      for (int i = 0; i < n; ++i) column[i] = static_cast<float>((f * y[i] + g * x[i]) + dbl(column[i]));
    }
  }
};

// Accumulation, with Q held transposed as C: C += s u^T over the whole block,
// x = s (already divided by h), y = u. Element (i, j) becomes u(j) s(i) +
// C(i, j), which is element (j, i) of Q as its update s(i) u(j) + Q(j, i)
// gives it: the product of two floats is exact in double, so u(j) s(i) and
// s(i) u(j) are one value.
struct SquareUpdate {
  static void rows(float* B, std::ptrdiff_t NA, const float* x, const float* y, std::ptrdiff_t ystep, int n,
                   int i0) {
    for (int j = 0; j < n; ++j) {
      const double s = dbl(y[j * ystep]);
      float* column = B + j * NA;
      for (int i = i0; i < n; ++i) column[i] = static_cast<float>(s * dbl(x[i]) + dbl(column[i]));
    }
  }
  static void widenedRows(float* B, std::ptrdiff_t NA, const double* x, const double* y, int n) {
    for (int j = 0; j < n; ++j) {
      const double s = y[j];
      float* column = B + j * NA;
      for (int i = 0; i < n; ++i) column[i] = static_cast<float>(s * x[i] + dbl(column[i]));
    }
  }
};

// Rotation j of a QR step on the columns x = A(., j) and y = A(., j + 1),
// row by row. Each rotation is applied as soon as it is known: the next
// rotation's c and s are a serial chain of divisions and square roots that
// does not read A, so the processor overlaps that chain with this work.
inline void rotatePairScalar(float* x, float* y, int N, double c, double s) {
  for (int i = 0; i < N; ++i) {
    const float xi = x[i];
    const float yi = y[i];
    x[i] = static_cast<float>(dbl(xi) * c + dbl(yi) * s);
    y[i] = static_cast<float>(dbl(yi) * c - dbl(xi) * s);
  }
}

// The chains of RowsSideBySide with their sums side by side in memory, row
// by row of the block: each chain still adds its terms in ascending r, and
// the n chains of a row are independent, so their roundings overlap (and a
// compiler may put neighbouring chains in the lanes of a vector). out is
// contiguous (step 1) and shares no element with M or u.
inline void sideBySideScalar(const float* M, std::ptrdiff_t NA, const float* u, std::ptrdiff_t ustep, int n,
                             float* out) {
  float* __restrict sums = out;
  for (int m = 0; m < n; ++m) sums[m] = 0.0f;
  for (int r = 0; r < n; ++r) {
    const float* __restrict row = M + r * NA;
    const double ur = dbl(u[r * ustep]);
    for (int m = 0; m < n; ++m) sums[m] = static_cast<float>(dbl(sums[m]) + dbl(row[m]) * ur);
  }
}

// The plain forms of the kernels.
struct PlainKernels {
  template <class Kernel>
  static void chains(const float* B, std::ptrdiff_t NA, const float* u, std::ptrdiff_t ustep, int n, float* out,
                     std::ptrdiff_t step) {
    if constexpr (std::is_same_v<Kernel, RowsSideBySide>) {
      if (step == 1) return sideBySideScalar(B, NA, u, ustep, n, out);
    }
    chainsScalar<Kernel>(B, NA, u, ustep, n, out, step);
  }
  // The updates take x and y widened once, not once for every column: the
  // conversions, which share an execution port with the additions on some
  // processors, are then only those of B's elements.
  static constexpr int Widened = 128;
  template <class Update>
  static void update(float* B, std::ptrdiff_t NA, const float* x, const float* y, std::ptrdiff_t ystep, int n) {
    if (n > Widened) return Update::rows(B, NA, x, y, ystep, n, 0);
    double wideX[Widened], wideY[Widened];
    for (int i = 0; i < n; ++i) {
      wideX[i] = x[i];
      wideY[i] = y[i * ystep];
    }
    Update::widenedRows(B, NA, wideX, wideY, n);
  }
  static void rotatePair(float* x, float* y, int N, double c, double s) { rotatePairScalar(x, y, N, c, s); }
};

// Reduces the upper triangle of A to the tridiagonal T: diagonal into E,
// off-diagonal into W (W(N) = 0). Reflection k leaves its vector u in row k
// right of the diagonal and its H at A(k, k). With symmetric set, the caller
// has completed the lower triangle from the upper one, and the trailing
// blocks are kept symmetric.
template <class Kernels>
[[gnu::always_inline]] inline void reduceBody(const Tables& t, int N, bool symmetric) {
  for (int k = 1; k <= N - 2; ++k) {
    const int k1 = k + 1;
    t.e(k) = t.a(k, k);

    float sigma = 0.0f;
    for (int j = k1; j <= N; ++j) {
      t.e(j) = t.a(k, j);
      sigma = static_cast<float>(dbl(sigma) + dbl(t.e(j)) * dbl(t.e(j)));
    }

    // A zero E(k1) of either sign counts as non-negative.
    const double root = std::sqrt(dbl(sigma));
    const float s = static_cast<float>(t.e(k1) >= 0.0f ? root : -root);
    t.w(k) = -s;
    t.e(k1) = static_cast<float>(dbl(s) + dbl(t.e(k1)));
    t.a(k, k1) = t.e(k1);
    const float H = static_cast<float>(dbl(s) * dbl(t.e(k1)));

    // H <= 0 only when row k is zero right of the diagonal: no reflection.
    if (H > 0.0f) {
      // p = B u / H into W, using only the upper triangle of B; the
      // sums p are formed first, side by side.
      if (symmetric)
        Kernels::template chains<RowsSideBySide>(&t.a(k1, k1), t.NA, &t.e(k1), 1, N - k, &t.w(k1), 1);
      else
        Kernels::template chains<RowProducts>(&t.a(k1, k1), t.NA, &t.e(k1), 1, N - k, &t.w(k1), 1);
      float tau = 0.0f;
      for (int i = k1; i <= N; ++i) {
        t.w(i) = static_cast<float>(dbl(t.w(i)) / dbl(H));
        tau = static_cast<float>(dbl(tau) + dbl(t.e(i)) * dbl(t.w(i)));
      }

      const float K = static_cast<float>(dbl(tau) * 0.5 / dbl(H));

      // g = K u - p into W, then the upper triangle of
      // B += u g^T + g u^T (no element of B enters g).
      for (int j = k1; j <= N; ++j) t.w(j) = static_cast<float>(dbl(K) * dbl(t.e(j)) - dbl(t.w(j)));
      if (symmetric)
        Kernels::template update<SymmetricUpdate>(&t.a(k1, k1), t.NA, &t.e(k1), &t.w(k1), 1, N - k);
      else
        Kernels::template update<TriangleUpdate>(&t.a(k1, k1), t.NA, &t.e(k1), &t.w(k1), 1, N - k);
    }
    t.a(k, k) = H;
  }

  t.e(N - 1) = t.a(N - 1, N - 1);
  t.w(N - 1) = t.a(N - 1, N);
  t.e(N) = t.a(N, N);
  t.w(N) = 0.0f;
}

// Replaces the Householder data in A by Q = P(1) ... P(N-2), applying the
// reflections from the last one backwards. Reads only elements it wrote.
// The block is built as Q transposed, so that the sums s (chains down the
// columns of Q) run along its rows; the transposition at the end puts Q in
// place.
template <class Kernels>
[[gnu::always_inline]] inline void accumulateBody(const Tables& t, int N) {
  t.a(N - 1, N - 1) = 1.0f;
  t.a(N, N) = 1.0f;
  t.a(N - 1, N) = 0.0f;
  t.a(N, N - 1) = 0.0f;

  for (int k = N - 2; k >= 1; --k) {
    const int k1 = k + 1;
    const float h = -t.a(k, k);
    t.a(k, k) = 1.0f;

    // h >= 0: reflection k was skipped in the reduction.
    if (h < 0.0f) {
      // The sums s of the columns of Q, with u read from row k right
      // of the diagonal, go down column k below it, which this pass
      // sets to zero afterwards and nothing reads before.
      Kernels::template chains<RowsSideBySide>(&t.a(k1, k1), t.NA, &t.a(k, k1), t.NA, N - k, &t.a(k1, k), 1);
      for (int i = k1; i <= N; ++i) t.a(i, k) = static_cast<float>(dbl(t.a(i, k)) / dbl(h));
      Kernels::template update<SquareUpdate>(&t.a(k1, k1), t.NA, &t.a(k1, k), &t.a(k, k1), t.NA, N - k);
    }

    for (int i = k1; i <= N; ++i) {
      t.a(k, i) = 0.0f;
      t.a(i, k) = 0.0f;
    }
  }

  for (int j = 2; j <= N; ++j)
    for (int i = 1; i < j; ++i) std::swap(t.a(i, j), t.a(j, i));
}

// The Wilkinson shift of the block that ends in row b: the eigenvalue of the
// trailing 2 x 2 block nearer to E(b), the larger one when both lie equally
// near (a zero f of either sign counts as non-negative).
inline float wilkinsonShift(const Tables& t, int b) {
  const float g = static_cast<float>((dbl(t.e(b - 1)) + dbl(t.e(b))) * 0.5);
  const float f = static_cast<float>(dbl(t.e(b)) - dbl(g));
  const double r = std::sqrt(dbl(f) * dbl(f) + dbl(t.w(b - 1)) * dbl(t.w(b - 1)));
  return static_cast<float>(dbl(g) + (f >= 0.0f ? r : -r));
}

// True when a QR step with shift sigma on the two-row block top, top + 1
// could only go round in a cycle: both diagonal elements less sigma, as the
// step forms them, are zero. The step would then have c = 0 and s = +-1, keep
// both diagonal elements, negate W(top) and turn the two columns of A by a
// right angle, and the next step would undo the sign, for ever. This happens
// when W(top) is at least the tolerance but less than half a unit in the last
// place of two equal diagonal elements, so that sigma rounds onto them. A
// NaN or an infinity compares false and never takes this path.
inline bool twoRowStepCycles(const Tables& t, int top, float sigma) {
  return static_cast<float>(dbl(t.e(top)) - dbl(sigma)) == 0.0f &&
         static_cast<float>(dbl(t.e(top + 1)) - dbl(sigma)) == 0.0f;
}

// One QR step with shift sigma (wilkinsonShift of row b) on the block of T in
// rows top..b; with eigenvectors, each rotation also combines columns j and
// j+1 of A.
template <class Kernels>
void qrStep(const Tables& t, int N, bool vectors, int top, int b, float sigma) {
  float p = static_cast<float>(dbl(t.e(top)) - dbl(sigma));
  t.e(top) = p;
  float q = t.w(top);
  float rho = static_cast<float>(std::sqrt(dbl(p) * dbl(p) + dbl(q) * dbl(q)));

  // The chain each rotation waits for runs from rho through c and s to the
  // new E(j + 1) and on to the next rho. E(j + 1) is carried in a register
  // (next), and the new E(j) is stored last, once the next rho is under
  // way: the compiler would otherwise join the two stores into one, and
  // E(j + 1) would wait for E(j), a formula of four more operations, and
  // then come back through memory.
  float c = 0.0f;
  float s = 0.0f;
  float current = p;  // E(j) as rotation j finds it
  for (int j = top; j <= b - 1; ++j) {
    // The quotients of two floats, formed in double and rounded to float,
    // are the correctly rounded float quotients (double has more than
    // 2 x 24 + 2 bits, so the second rounding never differs from a
    // direct one): the float division gives the same bits sooner, and
    // this chain is what the QR step waits for.
    c = current / rho;
    s = t.w(j) / rho;
    const float g = static_cast<float>(dbl(t.e(j + 1)) - dbl(sigma));
    const float next = static_cast<float>(dbl(c) * dbl(g) - dbl(s) * dbl(q));
    t.e(j + 1) = next;
    const float diagonal =
      static_cast<float>(((dbl(q) * dbl(c) + dbl(g) * dbl(s)) * dbl(s) + dbl(p)) + dbl(sigma));

    if (j + 1 < b) {
      rho = static_cast<float>(std::sqrt(dbl(next) * dbl(next) + dbl(t.w(j + 1)) * dbl(t.w(j + 1))));
      t.w(j) = static_cast<float>(dbl(s) * dbl(rho));
      p = static_cast<float>(dbl(c) * dbl(next));
      q = static_cast<float>(dbl(c) * dbl(t.w(j + 1)));
    }
    t.e(j) = diagonal;
    current = next;

    // The rotation of A comes after the chain's next link in the
    // instruction stream, so that the processor starts that link first
    // and does this work while it waits.
    if (vectors) Kernels::rotatePair(&t.a(1, j), &t.a(1, j + 1), N, c, s);
  }

  t.w(b - 1) = static_cast<float>(dbl(s) * dbl(t.e(b)));
  t.e(b) = static_cast<float>(dbl(c) * dbl(t.e(b)) + dbl(sigma));
}

// Runs QR steps from the bottom of T upwards until every off-diagonal element
// is marked negligible. A marked W(j) holds the index of the element marked
// before it (0 for none), so the chain leads back to the block above once the
// block below is finished. Returns false when the step bound is reached.
template <class Kernels>
bool iterateBody(const Tables& t, int N, bool vectors, float tol) {
  const int maxSteps = StepsPerOrder * N;
  int steps = 0;
  int last = 0;
  int top = 1;
  int bottom = N;
  for (;;) {
    for (int j = top; j <= bottom - 1; ++j) {
      if (std::fabs(dbl(t.w(j))) < dbl(tol)) {
        t.w(j) = static_cast<float>(last);
        last = j;
      }
    }

    float sigma;
    for (;;) {
      top = last + 1;
      while (top >= bottom) {
        // Row bottom is final; climb the marker chain to the next block.
        if (last == 0) return true;
        bottom = last;
        last = static_cast<int>(t.w(last));
        top = last + 1;
      }
      sigma = wilkinsonShift(t, bottom);
      if (top + 1 != bottom || !twoRowStepCycles(t, top, sigma)) break;
      // A two-row block whose step could only cycle: W(top) is split off as
      // if the scan had found it negligible, and the next block is chosen
      // without scanning again (the marker just stored is no element to
      // test). This is no QR step and does not count towards the bound.
      t.w(top) = static_cast<float>(last);
      last = top;
    }

    if (steps == maxSteps) return false;
    qrStep<Kernels>(t, N, vectors, top, bottom, sigma);
    ++steps;
  }
}

}  // namespace hoqrvs
