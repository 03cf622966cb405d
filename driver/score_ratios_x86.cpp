// The component scores and their shares with AVX2 and AVX-512.
#include "arith/exact_arithmetic.h"  // first: it governs how the rest compiles

#include "driver/score_ratios_x86.h"

#include <immintrin.h>

#include "driver/score_work.h"
#include "driver/tables.h"
#include "driver/vector_rounding_x86.h"

namespace driver {

// The kernels, compiled for their instruction sets; the entry points below
// (declared without the instruction set, which the callers do not have) call them.
namespace x86 {

using namespace score_work;

// The same sums for four records at once (leads of record i at
// leads + 60 i, scores at scores + 60 i), twelve components at a time in
// AVX2 registers: all 60 x 4 sums are independent, and each lane still takes
// its terms in the order j = 1 to 60, widened to double for the addition and
// rounded to float after it. With Split, half of the twelve sums are rounded
// by splitting: where the conversions of both directions share one execution
// port with the additions (AMD family 23), the other half's conversions
// then run beside the splitting's multiplication and subtractions.
template <bool Split>
[[gnu::target("avx2")]] void componentScoresAvx2(const float* leads, float* scores) {
  constexpr int Groups = 3;  // twelve components a pass: 12 sums, 3 terms, 1 lead in registers
  static_assert(LeadCount % (4 * Groups) == 0);
  // The leads widened once; broadcast from memory, they do not wait on the
  // register that a scalar conversion would merge into.
  alignas(32) double wide[4 * LeadCount];
  for (int i = 0; i < 4 * LeadCount; ++i) wide[i] = leads[i];
  for (int k0 = 0; k0 < LeadCount; k0 += 4 * Groups) {
    __m256d c[4][Groups];
    for (int i = 0; i < 4; ++i)
      for (int g = 0; g < Groups; ++g) c[i][g] = _mm256_setzero_pd();
    for (int j = 0; j < LeadCount; ++j) {
      const double* vector = &vectorsByLead[j * LeadCount + k0];
      __m256d v[Groups];
      for (int g = 0; g < Groups; ++g) v[g] = _mm256_loadu_pd(vector + 4 * g);
      for (int i = 0; i < 4; ++i) {
        const __m256d lead = _mm256_broadcast_sd(&wide[i * LeadCount + j]);
        for (int g = 0; g < Groups; ++g) {
          const __m256d sum = _mm256_add_pd(_mm256_mul_pd(v[g], lead), c[i][g]);
          c[i][g] = Split && (i + g) % 2 == 1 ? rounded<true>(sum) : rounded<false>(sum);
        }
      }
    }
    for (int i = 0; i < 4; ++i)
      for (int g = 0; g < Groups; ++g)
        _mm_storeu_ps(&scores[i * LeadCount + k0 + 4 * g], _mm256_cvtpd_ps(c[i][g]));
  }
}

namespace {

// With AVX-512 the records go into the lanes: eight records to a register,
// so that a score's 60 terms, the magnitude sum over the components and the
// shares of eight records are each one vector operation. The centred leads of
// the sixteen records of a block, widened to double once, lead by lead with
// the records side by side (records beyond the last are zero): a small table
// that stays in the first-level cache.
constexpr int LaneRecords = 16;  // records of one pass: two registers
alignas(64) thread_local constinit double leadsByRecord[LeadCount * LaneRecords];  // L(j, r0 + i) at [(j-1)*16 + i]

constexpr int PassComponents = 6;  // 6 components x 2 registers: twelve sums at a time
static_assert(LeadCount % PassComponents == 0);

// The scores of components k0 .. k0+5 of the 16 records of the block, into
// score[component][register], each summed over the leads in ascending order.
template <bool Split>
[[gnu::always_inline, gnu::target("avx512f")]] inline void scorePass(int k0, __m512d (&score)[PassComponents][2]) {
  for (int c = 0; c < PassComponents; ++c) score[c][0] = score[c][1] = _mm512_setzero_pd();
  for (int j = 0; j < LeadCount; ++j) {
    const __m512d lead0 = _mm512_load_pd(&leadsByRecord[j * LaneRecords]);
    const __m512d lead1 = _mm512_load_pd(&leadsByRecord[j * LaneRecords + 8]);
    const double* vector = &vectorsByLead[j * LeadCount + k0];
    for (int c = 0; c < PassComponents; ++c) {
      const __m512d v = _mm512_set1_pd(vector[c]);
      score[c][0] = rounded<Split>(_mm512_add_pd(_mm512_mul_pd(v, lead0), score[c][0]));
      score[c][1] = rounded<Split>(_mm512_add_pd(_mm512_mul_pd(v, lead1), score[c][1]));
    }
  }
}

// Eight rows of eight doubles transposed: row q of the result is element q of
// every row. (The all-lanes masked forms are the plain instructions; the
// unmasked intrinsics of g++ 12 draw an uninitialised-value warning.)
[[gnu::always_inline, gnu::target("avx512f")]] inline void transpose8(__m512d (&r)[8]) {
  constexpr __mmask8 All = 0xFF;
  __m512d t[8], u[8];
  for (int q = 0; q < 4; ++q) {
    t[2 * q] = _mm512_maskz_unpacklo_pd(All, r[2 * q], r[2 * q + 1]);      // elements 0, 2, 4, 6 of two rows
    t[2 * q + 1] = _mm512_maskz_unpackhi_pd(All, r[2 * q], r[2 * q + 1]);  // elements 1, 3, 5, 7
  }
  // u[e] (e = 0 .. 3): pairs of elements e and e + 4 of rows 0-3; u[e + 4]:
  // the same of rows 4-7.
  for (int half = 0; half < 2; ++half) {
    for (int odd = 0; odd < 2; ++odd) {
      const __m512d a = t[4 * half + odd], b = t[4 * half + 2 + odd];
      u[4 * half + odd] = _mm512_maskz_shuffle_f64x2(All, a, b, 0x88);      // elements 0, 4 (odd: 1, 5)
      u[4 * half + 2 + odd] = _mm512_maskz_shuffle_f64x2(All, a, b, 0xDD);  // elements 2, 6 (odd: 3, 7)
    }
  }
  for (int e = 0; e < 4; ++e) {
    r[e] = _mm512_maskz_shuffle_f64x2(All, u[e], u[e + 4], 0x88);
    r[e + 4] = _mm512_maskz_shuffle_f64x2(All, u[e], u[e + 4], 0xDD);
  }
}

// The centred leads of eight records from `first`, widened, into the lanes
// 8 h .. 8 h + 7 of the block's table: eight leads at a time through a
// transposition (the last four as eight with zeros behind them).
[[gnu::target("avx512f")]] inline void widenEightRecords(const float* first, int h) {
  for (int j0 = 0; j0 < LeadCount; j0 += 8) {
    __m512d rows[8];
    for (int i = 0; i < 8; ++i) {
      const float* leads = first + i * LeadCount + j0;
      rows[i] = j0 + 8 <= LeadCount ? widen8(_mm256_loadu_ps(leads))
                                    : _mm512_maskz_insertf64x4(0x0F, _mm512_setzero_pd(),
                                                               _mm256_cvtps_pd(_mm_loadu_ps(leads)), 0);
    }
    transpose8(rows);
    const int count = LeadCount - j0 < 8 ? LeadCount - j0 : 8;
    for (int q = 0; q < count; ++q) _mm512_store_pd(&leadsByRecord[(j0 + q) * LaneRecords + 8 * h], rows[q]);
  }
}
static_assert(LeadCount % 4 == 0 && LaneRecords == 16);

// Scores, magnitude sums and shares of records 1 to n. The magnitude sums

}  // namespace

// take the components in ascending order, as the passes deliver them. With
// Keep, every score is also kept in `kept` (record r, component k at
// [(r-1)*60 + (k-1)]): each is a double that holds a single-precision value,
// which its conversion keeps exactly.
template <bool Split, bool Keep>
[[gnu::target("avx512f")]] void scoreRatiosAvx512(RunTables& t, int n, float* kept) {
  alignas(64) double lastScore[LaneRecords], lastSum[LaneRecords];
  for (int r0 = 0; r0 < n; r0 += LaneRecords) {
    const int records = n - r0 < LaneRecords ? n - r0 : LaneRecords;
    if (records == LaneRecords) {
      widenEightRecords(&t.LeadMatrix[r0 * LeadCount], 0);
      widenEightRecords(&t.LeadMatrix[(r0 + 8) * LeadCount], 1);
    } else {
      for (int i = 0; i < records; ++i) {
        const float* leads = &t.LeadMatrix[(r0 + i) * LeadCount];
        for (int j = 0; j < LeadCount; ++j) leadsByRecord[j * LaneRecords + i] = leads[j];
      }
      for (int i = records; i < LaneRecords; ++i)
        for (int j = 0; j < LeadCount; ++j) leadsByRecord[j * LaneRecords + i] = 0.0;
    }
    __m512d sum[2] = {_mm512_setzero_pd(), _mm512_setzero_pd()};
    __m512d first[ScoredComponents][2];
    for (int k0 = 0; k0 < LeadCount; k0 += PassComponents) {
      __m512d score[PassComponents][2];
      scorePass<Split>(k0, score);
      if constexpr (Keep) {
        for (int c = 0; c < PassComponents; ++c) {
          for (int h = 0; h < 2 && r0 + 8 * h < n; ++h) {
            alignas(32) float lanes[8];
            _mm256_store_ps(lanes, _mm512_maskz_cvtpd_ps(static_cast<__mmask8>(0xFF), score[c][h]));
            const int from = r0 + 8 * h;
            for (int i = 0; i < 8 && from + i < n; ++i) kept[(from + i) * LeadCount + k0 + c] = lanes[i];
          }
        }
      }
      for (int c = 0; c < PassComponents; ++c) {
        for (int h = 0; h < 2; ++h) {
          sum[h] = rounded<Split>(_mm512_add_pd(_mm512_abs_pd(score[c][h]), sum[h]));
          if (k0 + c < ScoredComponents) first[k0 + c][h] = score[c][h];
        }
      }
    }
    for (int h = 0; h < 2; ++h) {
      const int from = r0 + 8 * h;
      if (from >= n) break;
      const __mmask16 inTable = static_cast<__mmask16>(n - from >= 8 ? 0xFF : (1u << (n - from)) - 1);
      for (int k = 0; k < ScoredComponents; ++k) {
        const __m512d share = _mm512_div_pd(_mm512_abs_pd(first[k][h]), sum[h]);
        _mm512_mask_storeu_ps(
            &t.ScoreRatioTable[k * MaxRecords + from], inTable,
            _mm512_castps256_ps512(_mm512_maskz_cvtpd_ps(static_cast<__mmask8>(0xFF), share)));
      }
      _mm512_store_pd(&lastScore[8 * h], first[ScoredComponents - 1][h]);
      _mm512_store_pd(&lastSum[8 * h], sum[h]);
    }
    if (r0 + LaneRecords >= n) {
      t.ComponentScore = static_cast<float>(lastScore[n - 1 - r0]);
      t.ScoreMagnitudeSum = static_cast<float>(lastSum[n - 1 - r0]);
    }
  }
}

}  // namespace x86

template <bool Split>
void componentScoresAvx2(const float* leads, float* scores) {
  x86::componentScoresAvx2<Split>(leads, scores);
}
template <bool Split>
void scoreRatiosAvx512(RunTables& t, int n, float* componentScores) {
  if (componentScores != nullptr)
    x86::scoreRatiosAvx512<Split, true>(t, n, componentScores);
  else
    x86::scoreRatiosAvx512<Split, false>(t, n, nullptr);
}

template void componentScoresAvx2<false>(const float*, float*);
template void componentScoresAvx2<true>(const float*, float*);
template void scoreRatiosAvx512<false>(RunTables&, int, float*);
template void scoreRatiosAvx512<true>(RunTables&, int, float*);

}  // namespace driver
