// The vector kernels of HOQRVS, with AVX2 and AVX-512, and the steps of the
// solver (eigen/hoqrvs_steps.h) compiled with them. Each kernel stands beside
// its plain form (the member or function named one or rows, or Scalar),
// which the vector forms use for the last elements.
// Every product here is rounded on its own before the addition that follows
// it: fused multiply-adds are ruled out in this file itself (the header
// included first), so that the results stay the same however the file is
// compiled.
#include "arith/exact_arithmetic.h"

#include "eigen/hoqrvs_x86.h"

#include <immintrin.h>

#include <cstddef>
#include <type_traits>

#include "eigen/hoqrvs_steps.h"

namespace hoqrvs {

// The kernels, compiled for their instruction sets; the entry points below
// (declared without the instruction set, which the callers do not have) call them.
namespace x86 {
namespace {

// Eight doubles rounded to float, and eight floats widened; the all-lanes
// masked forms are the plain instructions (the unmasked intrinsics of g++ 12
// draw an uninitialised-value warning).
[[gnu::always_inline, gnu::target("avx512f")]] inline __m256 narrow8(__m512d x) {
  return _mm512_maskz_cvtpd_ps(static_cast<__mmask8>(0xFF), x);
}
[[gnu::always_inline, gnu::target("avx512f")]] inline __m512d widen8(__m256 x) {
  return _mm512_maskz_cvtps_pd(static_cast<__mmask8>(0xFF), x);
}

// One step of four or eight chains: p + a u, rounded to float as stored and
// widened back for the next step.
[[gnu::always_inline, gnu::target("avx2")]] inline __m256d step4(__m256d p, __m128 a, double u) {
  return _mm256_cvtps_pd(
    _mm256_cvtpd_ps(_mm256_add_pd(p, _mm256_mul_pd(_mm256_cvtps_pd(a), _mm256_set1_pd(u)))));
}
[[gnu::always_inline, gnu::target("avx512f")]] inline __m512d step8(__m512d p, __m256 a, double u) {
  return widen8(narrow8(_mm512_add_pd(p, _mm512_mul_pd(widen8(a), _mm512_set1_pd(u)))));
}

[[gnu::always_inline, gnu::target("avx2")]] inline void store4(__m256d sum, float* out, std::ptrdiff_t step) {
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, _mm256_cvtpd_ps(sum));
  for (int l = 0; l < 4; ++l) out[l * step] = lanes[l];
}
[[gnu::always_inline, gnu::target("avx512f")]] inline void store8(__m512d sum, float* out, std::ptrdiff_t step) {
  alignas(32) float lanes[8];
  _mm256_store_ps(lanes, narrow8(sum));
  for (int l = 0; l < 8; ++l) out[l * step] = lanes[l];
}

// Rows r0 .. r0 + 3 of the columns c, c + NA, c + 2 NA, c + 3 NA: v[q] holds
// row r0 + q, lane l from column l.
[[gnu::always_inline, gnu::target("avx2")]] inline void rowsOfFourColumns(const float* c, std::ptrdiff_t NA,
                                                                          int r0, __m128 v[4]) {
  v[0] = _mm_loadu_ps(c + r0);
  v[1] = _mm_loadu_ps(c + NA + r0);
  v[2] = _mm_loadu_ps(c + 2 * NA + r0);
  v[3] = _mm_loadu_ps(c + 3 * NA + r0);
  _MM_TRANSPOSE4_PS(v[0], v[1], v[2], v[3]);
}

// Two groups of four lanes side by side as one of eight.
[[gnu::always_inline, gnu::target("avx2")]] inline __m256 joined(__m128 low, __m128 high) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1);
}

// Lane masks: the four or eight ints from FromLane + 8 - d select the lanes
// d and up (0 <= d <= 8).
alignas(64) constexpr int FromLane[16] = {0, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1};

// The vector forms of the kernels of the steps, beside their plain forms.
template <class Kernel>
struct Vectors;

template <>
struct Vectors<RowProducts> : RowProducts {
  // Lane l of row r takes the transposed column (t) while r <= m + l, the
  // column of r (d) beyond: without a branch, so that the groups, each at
  // its own place on the diagonal, share one loop.
  [[gnu::always_inline, gnu::target("avx2")]] static __m128 pick4(__m128 t, __m128 d, int r, int m) {
    const int first = r - m < 0 ? 0 : r - m > 4 ? 4 : r - m;
    const __m128 fromColumn =
      _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(FromLane + 8 - first)));
    return _mm_blendv_ps(d, t, fromColumn);
  }
  [[gnu::always_inline, gnu::target("avx2")]] static __m256 pick8(__m256 t, __m256 d, int r, int m) {
    const int first = r - m < 0 ? 0 : r - m > 8 ? 8 : r - m;
    const __m256 fromColumn =
      _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(FromLane + 8 - first)));
    return _mm256_blendv_ps(d, t, fromColumn);
  }

  // Rows r0 .. r0 + 3 (r0 + 4 <= n) of the four chains from m.
  [[gnu::always_inline, gnu::target("avx2")]] static void block4(const float* B, std::ptrdiff_t NA, int r0,
                                                                 int m, __m128 v[4]) {
    __m128 t[4];
    rowsOfFourColumns(B + m * NA, NA, r0, t);
    for (int q = 0; q < 4; ++q) v[q] = pick4(t[q], _mm_loadu_ps(B + m + (r0 + q) * NA), r0 + q, m);
  }

  // Row r of a shorter last block for the four chains from m.
  [[gnu::always_inline, gnu::target("avx2")]] static __m128 row4(const float* B, std::ptrdiff_t NA, int r, int m) {
    if (r >= m + 4) return _mm_loadu_ps(B + m + r * NA);
    return _mm_setr_ps(element(B, NA, r, m), element(B, NA, r, m + 1), element(B, NA, r, m + 2),
                       element(B, NA, r, m + 3));
  }

  [[gnu::always_inline, gnu::target("avx512f")]] static void block8(const float* B, std::ptrdiff_t NA, int r0,
                                                                    int m, __m256 v[4]) {
    __m128 low[4];
    __m128 high[4];
    rowsOfFourColumns(B + m * NA, NA, r0, low);
    rowsOfFourColumns(B + (m + 4) * NA, NA, r0, high);
    for (int q = 0; q < 4; ++q)
      v[q] = pick8(joined(low[q], high[q]), _mm256_loadu_ps(B + m + (r0 + q) * NA), r0 + q, m);
  }

  [[gnu::always_inline, gnu::target("avx512f")]] static __m256 row8(const float* B, std::ptrdiff_t NA, int r,
                                                                    int m) {
    if (r >= m + 8) return _mm256_loadu_ps(B + m + r * NA);
    return joined(row4(B, NA, r, m), row4(B, NA, r, m + 4));
  }
};

template <>
struct Vectors<RowsSideBySide> : RowsSideBySide {

  [[gnu::always_inline, gnu::target("avx2")]] static void block4(const float* M, std::ptrdiff_t NA, int r0,
                                                                 int m, __m128 v[4]) {
    for (int q = 0; q < 4; ++q) v[q] = _mm_loadu_ps(M + m + (r0 + q) * NA);
  }

  [[gnu::always_inline, gnu::target("avx2")]] static __m128 row4(const float* M, std::ptrdiff_t NA, int r, int m) {
    return _mm_loadu_ps(M + m + r * NA);
  }

  [[gnu::always_inline, gnu::target("avx512f")]] static void block8(const float* M, std::ptrdiff_t NA, int r0,
                                                                    int m, __m256 v[4]) {
    for (int q = 0; q < 4; ++q) v[q] = _mm256_loadu_ps(M + m + (r0 + q) * NA);
  }

  [[gnu::always_inline, gnu::target("avx512f")]] static __m256 row8(const float* M, std::ptrdiff_t NA, int r,
                                                                    int m) {
    return _mm256_loadu_ps(M + m + r * NA);
  }
};

// G groups of four (AVX2) or eight (AVX-512) chains carried in one pass over
// the rows, so that their steps overlap: group g takes the chains from
// first + L g, the last group of the block of order n ending at chain n - 1
// (it then recomputes, with the same operations, chains already taken).
template <class Kernel, int G>
[[gnu::always_inline, gnu::target("avx2")]] inline void pass4(const float* B, std::ptrdiff_t NA, const float* u,
                                                              std::ptrdiff_t ustep, int n, int first, float* out,
                                                              std::ptrdiff_t step) {
  int m[G];
  __m256d sum[G];
  #pragma GCC unroll 8
  for (int g = 0; g < G; ++g) {
    m[g] = first + 4 * g < n - 4 ? first + 4 * g : n - 4;
    sum[g] = _mm256_setzero_pd();
  }
  int r0 = 0;
  for (; r0 + 4 <= n; r0 += 4) {
    #pragma GCC unroll 8
    for (int g = 0; g < G; ++g) {
      __m128 v[4];
      Kernel::block4(B, NA, r0, m[g], v);
      #pragma GCC unroll 8
      for (int q = 0; q < 4; ++q) sum[g] = step4(sum[g], v[q], dbl(u[(r0 + q) * ustep]));
    }
  }
  for (int r = r0; r < n; ++r)
    #pragma GCC unroll 8
    for (int g = 0; g < G; ++g) sum[g] = step4(sum[g], Kernel::row4(B, NA, r, m[g]), dbl(u[r * ustep]));
  #pragma GCC unroll 8
  for (int g = 0; g < G; ++g) store4(sum[g], out + m[g] * step, step);
}

template <class Kernel, int G>
[[gnu::always_inline, gnu::target("avx512f")]] inline void pass8(const float* B, std::ptrdiff_t NA, const float* u,
                                                                 std::ptrdiff_t ustep, int n, int first, float* out,
                                                                 std::ptrdiff_t step) {
  int m[G];
  __m512d sum[G];
  #pragma GCC unroll 8
  for (int g = 0; g < G; ++g) {
    m[g] = first + 8 * g < n - 8 ? first + 8 * g : n - 8;
    sum[g] = _mm512_setzero_pd();
  }
  int r0 = 0;
  for (; r0 + 4 <= n; r0 += 4) {
    #pragma GCC unroll 8
    for (int g = 0; g < G; ++g) {
      __m256 v[4];
      Kernel::block8(B, NA, r0, m[g], v);
      #pragma GCC unroll 8
      for (int q = 0; q < 4; ++q) sum[g] = step8(sum[g], v[q], dbl(u[(r0 + q) * ustep]));
    }
  }
  for (int r = r0; r < n; ++r)
    #pragma GCC unroll 8
    for (int g = 0; g < G; ++g) sum[g] = step8(sum[g], Kernel::row8(B, NA, r, m[g]), dbl(u[r * ustep]));
  #pragma GCC unroll 8
  for (int g = 0; g < G; ++g) store8(sum[g], out + m[g] * step, step);
}

template <class Kernel>
[[gnu::target("avx2")]] void chainsAvx2(const float* B, std::ptrdiff_t NA, const float* u, std::ptrdiff_t ustep,
                                         int n, float* out, std::ptrdiff_t step) {
  if (n < 4) return chainsScalar<Kernel>(B, NA, u, ustep, n, out, step);
  for (int first = 0; first < n; first += 32) {
    switch ((n - first + 3) / 4) {
      case 1: pass4<Kernel, 1>(B, NA, u, ustep, n, first, out, step); break;
      case 2: pass4<Kernel, 2>(B, NA, u, ustep, n, first, out, step); break;
      case 3: pass4<Kernel, 3>(B, NA, u, ustep, n, first, out, step); break;
      case 4: pass4<Kernel, 4>(B, NA, u, ustep, n, first, out, step); break;
      case 5: pass4<Kernel, 5>(B, NA, u, ustep, n, first, out, step); break;
      case 6: pass4<Kernel, 6>(B, NA, u, ustep, n, first, out, step); break;
      case 7: pass4<Kernel, 7>(B, NA, u, ustep, n, first, out, step); break;
      default: pass4<Kernel, 8>(B, NA, u, ustep, n, first, out, step); break;
    }
  }
}

template <class Kernel>
[[gnu::target("avx512f")]] void chainsAvx512(const float* B, std::ptrdiff_t NA, const float* u,
                                             std::ptrdiff_t ustep, int n, float* out, std::ptrdiff_t step) {
  if (n < 8) return chainsAvx2<Kernel>(B, NA, u, ustep, n, out, step);
  for (int first = 0; first < n; first += 64) {
    switch ((n - first + 7) / 8) {
      case 1: pass8<Kernel, 1>(B, NA, u, ustep, n, first, out, step); break;
      case 2: pass8<Kernel, 2>(B, NA, u, ustep, n, first, out, step); break;
      case 3: pass8<Kernel, 3>(B, NA, u, ustep, n, first, out, step); break;
      case 4: pass8<Kernel, 4>(B, NA, u, ustep, n, first, out, step); break;
      case 5: pass8<Kernel, 5>(B, NA, u, ustep, n, first, out, step); break;
      case 6: pass8<Kernel, 6>(B, NA, u, ustep, n, first, out, step); break;
      case 7: pass8<Kernel, 7>(B, NA, u, ustep, n, first, out, step); break;
      default: pass8<Kernel, 8>(B, NA, u, ustep, n, first, out, step); break;
    }
  }
}

template <>
struct Vectors<TriangleUpdate> : TriangleUpdate {

  [[gnu::always_inline, gnu::target("avx2")]] static void four(float* B, std::ptrdiff_t NA, const float* x,
                                                               const float* y, std::ptrdiff_t, int n, int i0) {
    const __m256d u = _mm256_cvtps_pd(_mm_loadu_ps(x + i0));
    const __m256d g = _mm256_cvtps_pd(_mm_loadu_ps(y + i0));
    for (int j = i0; j < n; ++j) {
      float* column = B + j * NA + i0;
      const __m128 old = _mm_loadu_ps(column);
      __m128 v = _mm256_cvtpd_ps(_mm256_add_pd(
        _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(dbl(x[j])), g), _mm256_mul_pd(_mm256_set1_pd(dbl(y[j])), u)),
        _mm256_cvtps_pd(old)));
      if (j < i0 + 3) {
        const __m128 below = _mm_castsi128_ps(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(FromLane + 7 - (j - i0))));
        v = _mm_blendv_ps(v, old, below);
      }
      _mm_storeu_ps(column, v);
    }
  }

  [[gnu::always_inline, gnu::target("avx512f")]] static void eight(float* B, std::ptrdiff_t NA, const float* x,
                                                                   const float* y, std::ptrdiff_t, int n, int i0) {
    const __m512d u = widen8(_mm256_loadu_ps(x + i0));
    const __m512d g = widen8(_mm256_loadu_ps(y + i0));
    for (int j = i0; j < n; ++j) {
      float* column = B + j * NA + i0;
      const __m256 old = _mm256_loadu_ps(column);
      __m256 v = narrow8(_mm512_add_pd(
        _mm512_add_pd(_mm512_mul_pd(_mm512_set1_pd(dbl(x[j])), g), _mm512_mul_pd(_mm512_set1_pd(dbl(y[j])), u)),
        widen8(old)));
      if (j < i0 + 7) {
        const __m256 below = _mm256_castsi256_ps(
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(FromLane + 7 - (j - i0))));
        v = _mm256_blendv_ps(v, old, below);
      }
      _mm256_storeu_ps(column, v);
    }
  }
};

template <>
struct Vectors<SymmetricUpdate> : SymmetricUpdate {

  [[gnu::always_inline, gnu::target("avx2")]] static void four(float* B, std::ptrdiff_t NA, const float* x,
                                                               const float* y, std::ptrdiff_t, int n, int i0) {
    const __m256d u = _mm256_cvtps_pd(_mm_loadu_ps(x + i0));
    const __m256d g = _mm256_cvtps_pd(_mm_loadu_ps(y + i0));
    for (int j = 0; j < n; ++j) {
      float* column = B + j * NA + i0;
      const __m256d sum = _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(dbl(x[j])), g),
                                        _mm256_mul_pd(_mm256_set1_pd(dbl(y[j])), u));
      _mm_storeu_ps(column, _mm256_cvtpd_ps(_mm256_add_pd(sum, _mm256_cvtps_pd(_mm_loadu_ps(column)))));
    }
  }

  // Rows i0 .. i0 + 8 Blocks - 1, their u and g held in registers while
  // the columns go by.
  template <int Blocks>
  [[gnu::always_inline, gnu::target("avx512f")]] static void blocks8(float* B, std::ptrdiff_t NA, const float* x,
                                                                     const float* y, std::ptrdiff_t, int n,
                                                                     int i0) {
    __m512d u[Blocks];
    __m512d g[Blocks];
    for (int b = 0; b < Blocks; ++b) {
      u[b] = widen8(_mm256_loadu_ps(x + i0 + 8 * b));
      g[b] = widen8(_mm256_loadu_ps(y + i0 + 8 * b));
    }
    for (int j = 0; j < n; ++j) {
      float* column = B + j * NA + i0;
      const __m512d xj = _mm512_set1_pd(dbl(x[j]));
      const __m512d yj = _mm512_set1_pd(dbl(y[j]));
      for (int b = 0; b < Blocks; ++b) {
        const __m512d sum = _mm512_add_pd(_mm512_mul_pd(xj, g[b]), _mm512_mul_pd(yj, u[b]));
        _mm256_storeu_ps(column + 8 * b,
                         narrow8(_mm512_add_pd(sum, widen8(_mm256_loadu_ps(column + 8 * b)))));
      }
    }
  }
};

template <>
struct Vectors<SquareUpdate> : SquareUpdate {

  [[gnu::always_inline, gnu::target("avx2")]] static void four(float* B, std::ptrdiff_t NA, const float* x,
                                                               const float* y, std::ptrdiff_t ystep, int n, int i0) {
    const __m256d u = _mm256_cvtps_pd(_mm_loadu_ps(x + i0));
    for (int j = 0; j < n; ++j) {
      float* column = B + j * NA + i0;
      const __m256d s = _mm256_set1_pd(dbl(y[j * ystep]));
      _mm_storeu_ps(column,
                    _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(s, u), _mm256_cvtps_pd(_mm_loadu_ps(column)))));
    }
  }

  template <int Blocks>
  [[gnu::always_inline, gnu::target("avx512f")]] static void blocks8(float* B, std::ptrdiff_t NA, const float* x,
                                                                     const float* y, std::ptrdiff_t ystep, int n,
                                                                     int i0) {
    __m512d u[Blocks];
    for (int b = 0; b < Blocks; ++b) u[b] = widen8(_mm256_loadu_ps(x + i0 + 8 * b));
    for (int j = 0; j < n; ++j) {
      float* column = B + j * NA + i0;
      const __m512d s = _mm512_set1_pd(dbl(y[j * ystep]));
      for (int b = 0; b < Blocks; ++b)
        _mm256_storeu_ps(column + 8 * b, narrow8(_mm512_add_pd(_mm512_mul_pd(s, u[b]),
                                                               widen8(_mm256_loadu_ps(column + 8 * b)))));
    }
  }
};

template <class Update>
[[gnu::target("avx2")]] void updateAvx2(float* B, std::ptrdiff_t NA, const float* x, const float* y,
                                         std::ptrdiff_t ystep, int n) {
  int i = 0;
  for (; i + 4 <= n; i += 4) Update::four(B, NA, x, y, ystep, n, i);
  Update::rows(B, NA, x, y, ystep, n, i);
}

// With AVX-512: the triangle by blocks of eight rows, each across its
// columns; the whole block by up to eight blocks of eight rows at a time,
// whose vectors stay in registers while the columns go by (the elements of a
// column are loaded once and the values of x and y taken once per column).
template <class Update>
[[gnu::target("avx512f")]] void updateAvx512(float* B, std::ptrdiff_t NA, const float* x, const float* y,
                                             std::ptrdiff_t ystep, int n) {
  int i = 0;
  if constexpr (std::is_same_v<Update, Vectors<TriangleUpdate>>) {
    for (; i + 8 <= n; i += 8) Update::eight(B, NA, x, y, ystep, n, i);
  } else {
    for (; i + 64 <= n; i += 64) Update::template blocks8<8>(B, NA, x, y, ystep, n, i);
    switch ((n - i) / 8) {
      case 1: Update::template blocks8<1>(B, NA, x, y, ystep, n, i); break;
      case 2: Update::template blocks8<2>(B, NA, x, y, ystep, n, i); break;
      case 3: Update::template blocks8<3>(B, NA, x, y, ystep, n, i); break;
      case 4: Update::template blocks8<4>(B, NA, x, y, ystep, n, i); break;
      case 5: Update::template blocks8<5>(B, NA, x, y, ystep, n, i); break;
      case 6: Update::template blocks8<6>(B, NA, x, y, ystep, n, i); break;
      case 7: Update::template blocks8<7>(B, NA, x, y, ystep, n, i); break;
      default: break;
    }
    i += (n - i) / 8 * 8;
  }
  if (i + 4 <= n) {
    Update::four(B, NA, x, y, ystep, n, i);
    i += 4;
  }
  Update::rows(B, NA, x, y, ystep, n, i);
}

// Four rows at a time in AVX2 registers, the last N mod 4 as above.
[[gnu::always_inline, gnu::target("avx2")]] inline void rotatePairRows4(float* x, float* y, int N, double c,
                                    double s) {
  const __m256d cv = _mm256_set1_pd(c);
  const __m256d sv = _mm256_set1_pd(s);
  int i = 0;
  for (; i + 4 <= N; i += 4) {
    const __m256d xi = _mm256_cvtps_pd(_mm_loadu_ps(x + i));
    const __m256d yi = _mm256_cvtps_pd(_mm_loadu_ps(y + i));
    _mm_storeu_ps(x + i, _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(xi, cv), _mm256_mul_pd(yi, sv))));
    _mm_storeu_ps(y + i, _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_mul_pd(yi, cv), _mm256_mul_pd(xi, sv))));
  }
  rotatePairScalar(x + i, y + i, N - i, c, s);
}

[[gnu::target("avx2")]] void rotatePairAvx2(float* x, float* y, int N, double c, double s) {
  rotatePairRows4(x, y, N, c, s);
}

// Eight rows at a time in AVX-512 registers, then the AVX2 form.
[[gnu::target("avx512f")]] void rotatePairAvx512(float* x, float* y, int N, double c, double s) {
  const __m512d cv = _mm512_set1_pd(c);
  const __m512d sv = _mm512_set1_pd(s);
  int i = 0;
  for (; i + 8 <= N; i += 8) {
    const __m512d xi = widen8(_mm256_loadu_ps(x + i));
    const __m512d yi = widen8(_mm256_loadu_ps(y + i));
    _mm256_storeu_ps(x + i, narrow8(_mm512_add_pd(_mm512_mul_pd(xi, cv), _mm512_mul_pd(yi, sv))));
    _mm256_storeu_ps(y + i, narrow8(_mm512_sub_pd(_mm512_mul_pd(yi, cv), _mm512_mul_pd(xi, sv))));
  }
  rotatePairRows4(x + i, y + i, N - i, c, s);
}

struct Avx2Kernels {
  template <class Kernel>
  static void chains(const float* B, std::ptrdiff_t NA, const float* u, std::ptrdiff_t ustep, int n, float* out,
                     std::ptrdiff_t step) {
    chainsAvx2<Vectors<Kernel>>(B, NA, u, ustep, n, out, step);
  }
  template <class Update>
  static void update(float* B, std::ptrdiff_t NA, const float* x, const float* y, std::ptrdiff_t ystep, int n) {
    updateAvx2<Vectors<Update>>(B, NA, x, y, ystep, n);
  }
  static void rotatePair(float* x, float* y, int N, double c, double s) { rotatePairAvx2(x, y, N, c, s); }
};

struct Avx512Kernels {
  template <class Kernel>
  static void chains(const float* B, std::ptrdiff_t NA, const float* u, std::ptrdiff_t ustep, int n, float* out,
                     std::ptrdiff_t step) {
    chainsAvx512<Vectors<Kernel>>(B, NA, u, ustep, n, out, step);
  }
  template <class Update>
  static void update(float* B, std::ptrdiff_t NA, const float* x, const float* y, std::ptrdiff_t ystep, int n) {
    updateAvx512<Vectors<Update>>(B, NA, x, y, ystep, n);
  }
  static void rotatePair(float* x, float* y, int N, double c, double s) { rotatePairAvx512(x, y, N, c, s); }
};

}  // namespace

// The two loop nests compiled for each instruction set; the compiler
// vectorises the short independent loops left in them.
[[gnu::target("avx2")]] void reduceAvx2(const Tables& t, int N, bool symmetric) {
  reduceBody<Avx2Kernels>(t, N, symmetric);
}
[[gnu::target("avx512f")]] void reduceAvx512(const Tables& t, int N, bool symmetric) {
  reduceBody<Avx512Kernels>(t, N, symmetric);
}
[[gnu::target("avx2")]] void accumulateAvx2(const Tables& t, int N) { accumulateBody<Avx2Kernels>(t, N); }
[[gnu::target("avx512f")]] void accumulateAvx512(const Tables& t, int N) { accumulateBody<Avx512Kernels>(t, N); }

// The iteration with everything it calls built into it (eigen/hoqrvs.cpp).
[[gnu::flatten, gnu::target("avx2")]] bool iterateAvx2(const Tables& t, int N, bool vectors, float tol) {
  return iterateBody<Avx2Kernels>(t, N, vectors, tol);
}
[[gnu::flatten, gnu::target("avx512f")]] bool iterateAvx512(const Tables& t, int N, bool vectors, float tol) {
  return iterateBody<Avx512Kernels>(t, N, vectors, tol);
}

}  // namespace x86

void reduceAvx2(const Tables& t, int N, bool symmetric) { x86::reduceAvx2(t, N, symmetric); }
void reduceAvx512(const Tables& t, int N, bool symmetric) { x86::reduceAvx512(t, N, symmetric); }
void accumulateAvx2(const Tables& t, int N) { x86::accumulateAvx2(t, N); }
void accumulateAvx512(const Tables& t, int N) { x86::accumulateAvx512(t, N); }
bool iterateAvx2(const Tables& t, int N, bool vectors, float tol) { return x86::iterateAvx2(t, N, vectors, tol); }
bool iterateAvx512(const Tables& t, int N, bool vectors, float tol) { return x86::iterateAvx512(t, N, vectors, tol); }

}  // namespace hoqrvs
