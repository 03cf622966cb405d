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
// Each vector kernel stands beside its scalar form (the member or function
// named one, rows or Scalar), which the scalar level runs and the vector
// forms use for the last elements. The level (scalar, AVX2 or AVX-512) is
// chosen at run time from what the machine has.
// Every product here is rounded on its own before the addition that follows
// it: fused multiply-adds are ruled out in this file itself, so that the
// results stay the same however the file is compiled.
#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

#include "eigen/hoqrvs.h"

#include <immintrin.h>
#if !defined(__clang__) && __has_include(<sys/platform/x86.h>)
// glibc's record of the processor's features, made when the process starts.
#include <sys/platform/x86.h>
#define VORLAN4_HAS_FEATURE(glibcName, gccName) CPU_FEATURE_ACTIVE(glibcName)
#else
// clang's C++ does not read glibc's header (it is written in C), and other C
// libraries have none: ask the processor (the detection first, since the
// levels are chosen while the program's statics are initialised).
#define VORLAN4_HAS_FEATURE(glibcName, gccName) (__builtin_cpu_init(), __builtin_cpu_supports(gccName))
#endif

#include <cmath>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace {

constexpr int kRejected = 30000;
constexpr int kNotConverged = 30001;
// QR steps allowed per order of the matrix in one call. The iteration itself
// has no bound: a non-finite matrix (t or T turns NaN, nothing is ever
// negligible) or a tolerance that underflows to zero would otherwise loop
// for ever. A converging iteration takes fewer than two steps per eigenvalue
// (about 80 for a 60 x 60 covariance matrix), so the bound leaves a wide
// margin.
constexpr int kStepsPerOrder = 30;

// Widens a float operand so that the formula around it is evaluated in double.
constexpr double dbl(float x) { return x; }

// Instruction sets the solver can run on. Every level performs the same
// double operations on the same operands in the same order, so all give the
// same bits; the widest the machine has is used unless a test asks for less.
enum Level { kScalar = 0, kAvx2 = 1, kAvx512 = 2 };

// The features the C library recorded when the process started, usable by
// this process; asking the processor again is slow on a virtual machine.
int machineLevel() {
    if (VORLAN4_HAS_FEATURE(AVX512F, "avx512f")) return kAvx512;
    if (VORLAN4_HAS_FEATURE(AVX2, "avx2")) return kAvx2;
    return kScalar;
}

// Chosen when the program starts, before any call.
int levelChosen = machineLevel();
int& levelInUse() { return levelChosen; }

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

// Lane masks: the four or eight ints from kFromLane + 8 - d select the lanes
// d and up (0 <= d <= 8).
alignas(64) constexpr int kFromLane[16] = {0, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1};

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

    // Lane l of row r takes the transposed column (t) while r <= m + l, the
    // column of r (d) beyond: without a branch, so that the groups, each at
    // its own place on the diagonal, share one loop.
    [[gnu::always_inline, gnu::target("avx2")]] static __m128 pick4(__m128 t, __m128 d, int r, int m) {
        const int first = r - m < 0 ? 0 : r - m > 4 ? 4 : r - m;
        const __m128 fromColumn =
            _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kFromLane + 8 - first)));
        return _mm_blendv_ps(d, t, fromColumn);
    }
    [[gnu::always_inline, gnu::target("avx2")]] static __m256 pick8(__m256 t, __m256 d, int r, int m) {
        const int first = r - m < 0 ? 0 : r - m > 8 ? 8 : r - m;
        const __m256 fromColumn =
            _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(kFromLane + 8 - first)));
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

// The chains m = 0 .. n - 1 of a kernel: the scalar form one by one; with
// AVX2, passes of up to eight groups of four; with AVX-512, passes of up to
// eight groups of eight (a block of order below 8 in groups of four). Below
// order 4 the scalar form.
template <class Kernel>
void chainsScalar(const float* B, std::ptrdiff_t NA, const float* u, std::ptrdiff_t ustep, int n, float* out,
                  std::ptrdiff_t step) {
    for (int m = 0; m < n; ++m) out[m * step] = Kernel::one(B, NA, u, ustep, n, m);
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

template <class Kernel>
void chains(int level, const float* B, std::ptrdiff_t NA, const float* u, std::ptrdiff_t ustep, int n, float* out,
            std::ptrdiff_t step) {
    switch (level) {
        case kAvx512: chainsAvx512<Kernel>(B, NA, u, ustep, n, out, step); break;
        case kAvx2: chainsAvx2<Kernel>(B, NA, u, ustep, n, out, step); break;
        default: chainsScalar<Kernel>(B, NA, u, ustep, n, out, step); break;
    }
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
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(kFromLane + 7 - (j - i0))));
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
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kFromLane + 7 - (j - i0))));
                v = _mm256_blendv_ps(v, old, below);
            }
            _mm256_storeu_ps(column, v);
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
    if constexpr (std::is_same_v<Update, TriangleUpdate>) {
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

template <class Update>
void update(int level, float* B, std::ptrdiff_t NA, const float* x, const float* y, std::ptrdiff_t ystep, int n) {
    switch (level) {
        case kAvx512: updateAvx512<Update>(B, NA, x, y, ystep, n); break;
        case kAvx2: updateAvx2<Update>(B, NA, x, y, ystep, n); break;
        default: Update::rows(B, NA, x, y, ystep, n, 0); break;
    }
}

// Reduces the upper triangle of A to the tridiagonal T: diagonal into E,
// off-diagonal into W (W(N) = 0). Reflection k leaves its vector u in row k
// right of the diagonal and its H at A(k, k). With symmetric set, the caller
// has completed the lower triangle from the upper one, and the trailing
// blocks are kept symmetric.
[[gnu::always_inline]] inline void reduceBody(const Tables& t, int N, int level, bool symmetric) {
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
                chains<RowsSideBySide>(level, &t.a(k1, k1), t.NA, &t.e(k1), 1, N - k, &t.w(k1), 1);
            else
                chains<RowProducts>(level, &t.a(k1, k1), t.NA, &t.e(k1), 1, N - k, &t.w(k1), 1);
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
                update<SymmetricUpdate>(level, &t.a(k1, k1), t.NA, &t.e(k1), &t.w(k1), 1, N - k);
            else
                update<TriangleUpdate>(level, &t.a(k1, k1), t.NA, &t.e(k1), &t.w(k1), 1, N - k);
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
[[gnu::always_inline]] inline void accumulateBody(const Tables& t, int N, int level) {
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
            chains<RowsSideBySide>(level, &t.a(k1, k1), t.NA, &t.a(k, k1), t.NA, N - k, &t.a(k1, k), 1);
            for (int i = k1; i <= N; ++i) t.a(i, k) = static_cast<float>(dbl(t.a(i, k)) / dbl(h));
            update<SquareUpdate>(level, &t.a(k1, k1), t.NA, &t.a(k1, k), &t.a(k, k1), t.NA, N - k);
        }

        for (int i = k1; i <= N; ++i) {
            t.a(k, i) = 0.0f;
            t.a(i, k) = 0.0f;
        }
    }

    for (int j = 2; j <= N; ++j)
        for (int i = 1; i < j; ++i) std::swap(t.a(i, j), t.a(j, i));
}

// The two loop nests compiled for each instruction set; the compiler
// vectorises the short independent loops left in them.
void reduceScalar(const Tables& t, int N, bool symmetric) { reduceBody(t, N, kScalar, symmetric); }
[[gnu::target("avx2")]] void reduceAvx2(const Tables& t, int N, bool symmetric) {
    reduceBody(t, N, kAvx2, symmetric);
}
[[gnu::target("avx512f")]] void reduceAvx512(const Tables& t, int N, bool symmetric) {
    reduceBody(t, N, kAvx512, symmetric);
}
void accumulateScalar(const Tables& t, int N) { accumulateBody(t, N, kScalar); }
[[gnu::target("avx2")]] void accumulateAvx2(const Tables& t, int N) { accumulateBody(t, N, kAvx2); }
[[gnu::target("avx512f")]] void accumulateAvx512(const Tables& t, int N) { accumulateBody(t, N, kAvx512); }

// With eigenvectors, A is replaced by Q at the end, so its strictly lower
// triangle may serve as the mirror of the upper one.
void reduce(const Tables& t, int N, bool vectors) {
    if (vectors)
        for (int j = 1; j <= N; ++j)
            for (int i = j + 1; i <= N; ++i) t.a(i, j) = t.a(j, i);
    switch (levelInUse()) {
        case kAvx512: reduceAvx512(t, N, vectors); break;
        case kAvx2: reduceAvx2(t, N, vectors); break;
        default: reduceScalar(t, N, vectors); break;
    }
}

void accumulate(const Tables& t, int N) {
    switch (levelInUse()) {
        case kAvx512: accumulateAvx512(t, N); break;
        case kAvx2: accumulateAvx2(t, N); break;
        default: accumulateScalar(t, N); break;
    }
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

// Rotation j of a QR step on the columns x = A(., j) and y = A(., j + 1),
// row by row. Each rotation is applied as soon as it is known: the next
// rotation's c and s are a serial chain of divisions and square roots that
// does not read A, so the processor overlaps that chain with this work.
void rotatePairScalar(float* x, float* y, int N, double c, double s) {
    for (int i = 0; i < N; ++i) {
        const float xi = x[i];
        const float yi = y[i];
        x[i] = static_cast<float>(dbl(xi) * c + dbl(yi) * s);
        y[i] = static_cast<float>(dbl(yi) * c - dbl(xi) * s);
    }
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

template <int Level>
void rotatePair(float* x, float* y, int N, double c, double s) {
    if constexpr (Level == kAvx512)
        rotatePairAvx512(x, y, N, c, s);
    else if constexpr (Level == kAvx2)
        rotatePairAvx2(x, y, N, c, s);
    else
        rotatePairScalar(x, y, N, c, s);
}

// One QR step with the Wilkinson shift on the block of T in rows top..b;
// with eigenvectors, each rotation also combines columns j and j+1 of A.
template <int Level>
void qrStep(const Tables& t, int N, bool vectors, int top, int b) {
    float g = static_cast<float>((dbl(t.e(b - 1)) + dbl(t.e(b))) * 0.5);
    const float f = static_cast<float>(dbl(t.e(b)) - dbl(g));

    // Eigenvalue of the trailing 2 x 2 block nearer to E(b); a zero f of
    // either sign counts as non-negative.
    const double r = std::sqrt(dbl(f) * dbl(f) + dbl(t.w(b - 1)) * dbl(t.w(b - 1)));
    const float sigma = static_cast<float>(dbl(g) + (f >= 0.0f ? r : -r));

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
        g = static_cast<float>(dbl(t.e(j + 1)) - dbl(sigma));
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
        if (vectors) rotatePair<Level>(&t.a(1, j), &t.a(1, j + 1), N, c, s);
    }

    t.w(b - 1) = static_cast<float>(dbl(s) * dbl(t.e(b)));
    t.e(b) = static_cast<float>(dbl(c) * dbl(t.e(b)) + dbl(sigma));
}

// Runs QR steps from the bottom of T upwards until every off-diagonal element
// is marked negligible. A marked W(j) holds the index of the element marked
// before it (0 for none), so the chain leads back to the block above once the
// block below is finished. Returns false when the step bound is reached.
template <int Level>
bool iterateBody(const Tables& t, int N, bool vectors, float tol) {
    const int maxSteps = kStepsPerOrder * N;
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

        top = last + 1;
        while (top >= bottom) {
            // Row bottom is final; climb the marker chain to the next block.
            if (last == 0) return true;
            bottom = last;
            last = static_cast<int>(t.w(last));
            top = last + 1;
        }

        if (steps == maxSteps) return false;
        qrStep<Level>(t, N, vectors, top, bottom);
        ++steps;
    }
}

// The iteration compiled for each instruction set, everything it calls built
// into it: a call would have the chain's values stored around it and loaded
// back, and that would lengthen the chain by the trip through memory.
[[gnu::flatten]] bool iterateScalar(const Tables& t, int N, bool vectors, float tol) {
    return iterateBody<kScalar>(t, N, vectors, tol);
}
[[gnu::flatten, gnu::target("avx2")]] bool iterateAvx2(const Tables& t, int N, bool vectors, float tol) {
    return iterateBody<kAvx2>(t, N, vectors, tol);
}
[[gnu::flatten, gnu::target("avx512f")]] bool iterateAvx512(const Tables& t, int N, bool vectors, float tol) {
    return iterateBody<kAvx512>(t, N, vectors, tol);
}

bool iterate(const Tables& t, int N, bool vectors, float tol) {
    switch (levelInUse()) {
        case kAvx512: return iterateAvx512(t, N, vectors, tol);
        case kAvx2: return iterateAvx2(t, N, vectors, tol);
        default: return iterateScalar(t, N, vectors, tol);
    }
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

// Sets the instruction set of the solver (0 scalar, 1 AVX2, 2 AVX-512), at
// most the machine's widest; returns the level now in use. For tests that
// compare every path.
int HOQRVS_useInstructionSet(int level) {
    const int widest = machineLevel();
    levelInUse() = level < kScalar ? kScalar : level > widest ? widest : level;
    return levelInUse();
}

void HOQRVS(float* A, const int& NA, const int& N, float* E, float* W, const float& EPS, int& IND) {
    // Rejected before any table is touched.
    if (EPS <= 0.0f || N < 2 || N > NA) {
        IND = kRejected;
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
        IND = kNotConverged;
        return;
    }
    order(t, N, vectors);
    IND = 0;
}
