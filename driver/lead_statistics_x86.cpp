// The lead sums and the covariance sums of CR with AVX2 and AVX-512.
#include "arith/exact_arithmetic.h"  // first: it governs how the rest compiles

#include "driver/lead_statistics_x86.h"

#include <immintrin.h>

#include "driver/covariance_work.h"
#include "driver/vector_rounding_x86.h"

namespace driver {

// The kernels, compiled for their instruction sets; the entry points below
// (declared without the instruction set, which the callers do not have) call them.
namespace x86 {

using namespace covariance_work;

// The same sums with the leads side by side in fifteen AVX2 registers of
// four: each lane is one lead's sum over the records in ascending order;
// with Squares, of the squared differences from `centres`.
template <bool Squares>
[[gnu::target("avx2")]] void leadSumsAvx2(const float* leads, const float* centres, int n, float* out) {
  constexpr int Groups = m / 4;
  __m256d sum[Groups], centre[Groups];
  for (int g = 0; g < Groups; ++g) {
    sum[g] = _mm256_setzero_pd();
    centre[g] = Squares ? _mm256_cvtps_pd(_mm_loadu_ps(centres + 4 * g)) : _mm256_setzero_pd();
  }
  for (int r = 0; r < n; ++r) {
    for (int g = 0; g < Groups; ++g) {
      __m256d term = _mm256_cvtps_pd(_mm_loadu_ps(leads + r * m + 4 * g));
      if (Squares) {
        term = _mm256_sub_pd(term, centre[g]);
        term = _mm256_mul_pd(term, term);
      }
      sum[g] = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_add_pd(sum[g], term)));
    }
  }
  for (int g = 0; g < Groups; ++g) _mm_storeu_ps(out + 4 * g, _mm256_cvtpd_ps(sum[g]));
}

// The same differences eight leads to a register (the last four in one of
// four), the means widened once.
[[gnu::target("avx512f")]] void formDifferencesAvx512(const float* leads, const float* means, int rows) {
  constexpr int Wide = m / 8;  // 7, and 4 leads beyond
  static_assert(m == 8 * Wide + 4);
  __m512d mean[Wide];
  for (int w = 0; w < Wide; ++w) mean[w] = widen8(_mm256_loadu_ps(means + 8 * w));
  const __m256d mean4 = _mm256_cvtps_pd(_mm_loadu_ps(means + 8 * Wide));
  for (int r = 0; r < rows; ++r) {
    const float* record = leads + r * m;
    double* out = differences + r * m;
    for (int w = 0; w < Wide; ++w)
      _mm512_storeu_pd(out + 8 * w, _mm512_sub_pd(widen8(_mm256_loadu_ps(record + 8 * w)), mean[w]));
    _mm256_storeu_pd(out + 8 * Wide, _mm256_sub_pd(_mm256_cvtps_pd(_mm_loadu_ps(record + 8 * Wide)), mean4));
  }
}

// Adds the records of the chunk to the sums of rows k0..k0+3 and the columns
// of Width groups of four from l0: every sum takes the records in ascending
// order, one rounded addition of one double product each, as in the plain sum;
// only the 4 x 4 Width sums are carried together, widened to double between
// the additions (exact) and rounded to float after each. With Split, half of
// them are rounded by splitting: on AMD family 23 the conversions of both
// directions share one port with the additions, and the splitting's
// multiplication and subtractions run beside the other half's conversions.
template <int Width, bool Split>
[[gnu::always_inline, gnu::target("avx2")]] inline void accumulateTileAvx2(int rows, int k0, int l0) {
  __m256d c[4][Width];
  for (int i = 0; i < 4; ++i)
    for (int w = 0; w < Width; ++w)
      c[i][w] = _mm256_cvtps_pd(_mm_loadu_ps(&sums[(k0 + i) * m + l0 + 4 * w]));
  for (int r = 0; r < rows; ++r) {
    const double* d = &differences[r * m];
    __m256d dl[Width];
    for (int w = 0; w < Width; ++w) dl[w] = _mm256_loadu_pd(d + l0 + 4 * w);
    for (int i = 0; i < 4; ++i) {
      const __m256d dk = _mm256_broadcast_sd(d + k0 + i);
      for (int w = 0; w < Width; ++w) {
        const __m256d sum = _mm256_add_pd(c[i][w], _mm256_mul_pd(dk, dl[w]));
        c[i][w] = Split && (i + w) % 2 == 1 ? rounded<true>(sum) : rounded<false>(sum);
      }
    }
  }
  for (int i = 0; i < 4; ++i)
    for (int w = 0; w < Width; ++w)
      _mm_storeu_ps(&sums[(k0 + i) * m + l0 + 4 * w], _mm256_cvtpd_ps(c[i][w]));
}

// The sums on and above the diagonal (l >= k, in whole tiles of four rows);
// the product for (l, k) is the product for (k, l) with its operands swapped,
// which IEEE multiplication rounds to the same double, so the sums below the
// diagonal would come out the same and are copied at the end instead.
template <bool Split>
[[gnu::target("avx2")]] void accumulateChunkAvx2(int rows) {
  for (int kq = 0; kq < Quads; ++kq) {
    int lq = kq;
    for (; lq + 2 <= Quads; lq += 2) accumulateTileAvx2<2, Split>(rows, 4 * kq, 4 * lq);
    if (lq < Quads) accumulateTileAvx2<1, Split>(rows, 4 * kq, 4 * lq);
  }
}

namespace {

// The same tiles with eight columns to a register: Wide groups of eight and
// Narrow (0 or 1) groups of four columns from l0, carried in registers while
// the records of the chunk go by.
template <int Wide, int Narrow, bool Split>
struct TileAvx512 {
  int k0, l0;
  __m512d c[4][Wide ? Wide : 1];
  __m256d c4[4];

  [[gnu::always_inline, gnu::target("avx512f")]] inline void load() {
    for (int i = 0; i < 4; ++i) {
      for (int w = 0; w < Wide; ++w)
        c[i][w] = widen8(_mm256_loadu_ps(&sums[(k0 + i) * m + l0 + 8 * w]));
      if (Narrow) c4[i] = _mm256_cvtps_pd(_mm_loadu_ps(&sums[(k0 + i) * m + l0 + 8 * Wide]));
    }
  }
  // One record's terms, d its differences.
  [[gnu::always_inline, gnu::target("avx512f")]] inline void add(const double* d) {
    __m512d dl[Wide ? Wide : 1];
    for (int w = 0; w < Wide; ++w) dl[w] = _mm512_loadu_pd(d + l0 + 8 * w);
    const __m256d dl4 = Narrow ? _mm256_loadu_pd(d + l0 + 8 * Wide) : _mm256_setzero_pd();
    for (int i = 0; i < 4; ++i) {
      const __m512d dk = _mm512_set1_pd(d[k0 + i]);
      for (int w = 0; w < Wide; ++w)
        c[i][w] = rounded<Split>(_mm512_add_pd(c[i][w], _mm512_mul_pd(dk, dl[w])));
      if (Narrow) {
        const __m256d dk4 = _mm256_broadcast_sd(d + k0 + i);
        c4[i] = rounded<Split>(_mm256_add_pd(c4[i], _mm256_mul_pd(dk4, dl4)));
      }
    }
  }
  [[gnu::always_inline, gnu::target("avx512f")]] inline void store() const {
    for (int i = 0; i < 4; ++i) {
      for (int w = 0; w < Wide; ++w)
        _mm256_storeu_ps(&sums[(k0 + i) * m + l0 + 8 * w], narrow8(c[i][w]));
      if (Narrow) _mm_storeu_ps(&sums[(k0 + i) * m + l0 + 8 * Wide], _mm256_cvtpd_ps(c4[i]));
    }
  }
};

template <int Wide, int Narrow, bool Split>
[[gnu::always_inline, gnu::target("avx512f")]] inline void accumulateTileAvx512(int rows, int k0, int l0) {
  TileAvx512<Wide, Narrow, Split> tile{k0, l0, {}, {}};
  tile.load();
  for (int r = 0; r < rows; ++r) tile.add(&differences[r * m]);
  tile.store();
}

// Two small tiles side by side. A tile of four or eight chains waits on the
// latency of its roundings; together with another its chains overlap. Each
// sum still takes the records in ascending order.
template <int WideA, int NarrowA, int WideB, int NarrowB, bool Split>
[[gnu::always_inline, gnu::target("avx512f")]] inline void accumulateTilePairAvx512(int rows, int k0a, int l0a,
                                                                                   int k0b, int l0b) {
  TileAvx512<WideA, NarrowA, Split> a{k0a, l0a, {}, {}};
  TileAvx512<WideB, NarrowB, Split> b{k0b, l0b, {}, {}};
  a.load();
  b.load();
  for (int r = 0; r < rows; ++r) {
    a.add(&differences[r * m]);
    b.add(&differences[r * m]);
  }
  a.store();
  b.store();
}

}  // namespace

// The sums on and above the diagonal as in the AVX2 form, 24 columns to a
// tile. What is left of each row of tiles (the last 4 to 20 columns) is
// taken in pairs of leftovers where two are small: the leftover of rows
// 4 kq.. is 60 - 4 kq columns modulo 24.
template <bool Split>
[[gnu::target("avx512f")]] void accumulateChunkAvx512(int rows) {
  constexpr int Tile = 24;
  for (int kq = 0; kq < Quads; ++kq) {
    for (int l0 = 4 * kq; m - l0 >= Tile; l0 += Tile) accumulateTileAvx512<3, 0, Split>(rows, 4 * kq, l0);
  }
  // The leftover of row kq starts at column m - leftover(kq).
  auto k = [](int kq) { return 4 * kq; };
  auto l = [](int kq) { return m - (m - 4 * kq) % Tile; };
  static_assert(m == 60 && Quads == 15, "the pairing below is worked out for 60 leads");
  // Leftover widths by kq: 12 8 4 0 20 16 12 8 4 0 20 16 12 8 4.
  accumulateTilePairAvx512<1, 1, 0, 1, Split>(rows, k(0), l(0), k(14), l(14));   // 12 + 4
  accumulateTilePairAvx512<1, 1, 1, 0, Split>(rows, k(6), l(6), k(1), l(1));     // 12 + 8
  accumulateTilePairAvx512<1, 1, 1, 0, Split>(rows, k(12), l(12), k(7), l(7));   // 12 + 8
  accumulateTilePairAvx512<2, 0, 0, 1, Split>(rows, k(5), l(5), k(2), l(2));     // 16 + 4
  accumulateTilePairAvx512<2, 0, 0, 1, Split>(rows, k(11), l(11), k(8), l(8));   // 16 + 4
  accumulateTileAvx512<2, 1, Split>(rows, k(4), l(4));                           // 20
  accumulateTileAvx512<2, 1, Split>(rows, k(10), l(10));                         // 20
  accumulateTileAvx512<1, 0, Split>(rows, k(13), l(13));                         // 8
}

// The sums of the lead moments with the 60 leads in the lanes, seven
// registers of eight and one of four: each lane is one lead's sum over the
// records in ascending order. With Squares, the terms are the squared
// differences from `centres` instead of the leads themselves. Each sum is a
// chain of 500 dependent steps with only eight chains beside it, so it waits
// on the latency of its roundings, where conversion is no slower than
// splitting.
template <bool Squares>
[[gnu::target("avx512f")]] void leadSumsAvx512(const float* leads, const float* centres, int n, float* out) {
  constexpr int Wide = m / 8;  // 7
  static_assert(m == 8 * Wide + 4);
  __m512d sum[Wide], centre[Wide];
  __m256d sum4 = _mm256_setzero_pd(), centre4 = _mm256_setzero_pd();
  for (int w = 0; w < Wide; ++w) {
    sum[w] = _mm512_setzero_pd();
    centre[w] = Squares ? widen8(_mm256_loadu_ps(centres + 8 * w)) : _mm512_setzero_pd();
  }
  if (Squares) centre4 = _mm256_cvtps_pd(_mm_loadu_ps(centres + 8 * Wide));
  for (int r = 0; r < n; ++r) {
    const float* record = leads + r * m;
    for (int w = 0; w < Wide; ++w) {
      __m512d term = widen8(_mm256_loadu_ps(record + 8 * w));
      if (Squares) {
        term = _mm512_sub_pd(term, centre[w]);
        term = _mm512_mul_pd(term, term);
      }
      sum[w] = rounded<false>(_mm512_add_pd(sum[w], term));
    }
    __m256d term4 = _mm256_cvtps_pd(_mm_loadu_ps(record + 8 * Wide));
    if (Squares) {
      term4 = _mm256_sub_pd(term4, centre4);
      term4 = _mm256_mul_pd(term4, term4);
    }
    sum4 = rounded<false>(_mm256_add_pd(sum4, term4));
  }
  for (int w = 0; w < Wide; ++w) _mm256_storeu_ps(out + 8 * w, narrow8(sum[w]));
  _mm_storeu_ps(out + 8 * Wide, _mm256_cvtpd_ps(sum4));
}

// The covariances, each sum on and above the diagonal divided by the record
// count in double and rounded once, eight to a register along a row of the
// sums, then copied to its mirror place.
[[gnu::target("avx512f")]] void dividedSumsAvx512(float* covariance, int n) {
  const __m512d count = _mm512_set1_pd(n);
  for (int k = 0; k < m; ++k) {
    int l = k;
    for (; l + 8 <= m; l += 8)
      _mm256_storeu_ps(&covariance[k * m + l],
                       narrow8(_mm512_div_pd(widen8(_mm256_loadu_ps(&sums[k * m + l])), count)));
    for (; l < m; ++l) covariance[k * m + l] = static_cast<float>(static_cast<double>(sums[k * m + l]) / n);
  }
  for (int k = 0; k < m; ++k)
    for (int l = k + 1; l < m; ++l) covariance[l * m + k] = covariance[k * m + l];
}

}  // namespace x86

template <bool Squares>
void leadSumsAvx2(const float* leads, const float* centres, int n, float* out) {
  x86::leadSumsAvx2<Squares>(leads, centres, n, out);
}
template <bool Squares>
void leadSumsAvx512(const float* leads, const float* centres, int n, float* out) {
  x86::leadSumsAvx512<Squares>(leads, centres, n, out);
}
void formDifferencesAvx512(const float* leads, const float* means, int rows) {
  x86::formDifferencesAvx512(leads, means, rows);
}
template <bool Split>
void accumulateChunkAvx2(int rows) {
  x86::accumulateChunkAvx2<Split>(rows);
}
template <bool Split>
void accumulateChunkAvx512(int rows) {
  x86::accumulateChunkAvx512<Split>(rows);
}
void dividedSumsAvx512(float* covariance, int n) { x86::dividedSumsAvx512(covariance, n); }

template void leadSumsAvx2<false>(const float*, const float*, int, float*);
template void leadSumsAvx2<true>(const float*, const float*, int, float*);
template void leadSumsAvx512<false>(const float*, const float*, int, float*);
template void leadSumsAvx512<true>(const float*, const float*, int, float*);
template void accumulateChunkAvx2<false>(int);
template void accumulateChunkAvx2<true>(int);
template void accumulateChunkAvx512<false>(int);
template void accumulateChunkAvx512<true>(int);

}  // namespace driver
