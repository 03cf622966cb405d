// The shares of the first three component scores, and the score file.
#include "driver/exact_arithmetic.h"  // first: it governs how the rest compiles

#include <immintrin.h>

#include <cmath>
#include <string>
#include <string_view>

#include "driver/split_rounding.h"
#include "driver/steps.h"
#include "driver/tables.h"
#include "driver/vector_level.h"
#include "textio/connection.h"
#include "textio/fixed_fields.h"
#include "textio/free_form_writer.h"
#include "textio/program_text.h"

namespace driver {
namespace {

constexpr int ScoreUnit = 8;

// The eigenvectors row by row in double: V(j, k) at [(j-1)*60 + (k-1)], so
// that the terms of lead j of all 60 component scores lie side by side.
double vectorsByLead[LeadCount * LeadCount];

// The 60 component scores of one record: each is the eigenvector of k (column
// k of the CovarianceMatrix) against the centred leads of the record, summed
// over the leads in ascending order and rounded after every term.
void componentScoresScalar(const float* leads, float* scores) {
  for (int k = 0; k < LeadCount; ++k) {
    float score = 0.0f;
    for (int j = 0; j < LeadCount; ++j)
      score = static_cast<float>(vectorsByLead[j * LeadCount + k] * leads[j] + score);
    scores[k] = score;
  }
}

// The same sums for four records at once (leads of record i at
// leads + 60 i, scores at scores + 60 i), twelve components at a time in
// AVX2 registers: all 60 x 4 sums are independent, and each lane still takes
// its terms in the order j = 1 to 60, widened to double for the addition and
// rounded to float after it.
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
        for (int g = 0; g < Groups; ++g)
          c[i][g] = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(v[g], lead), c[i][g])));
      }
    }
    for (int i = 0; i < 4; ++i)
      for (int g = 0; g < Groups; ++g)
        _mm_storeu_ps(&scores[i * LeadCount + k0 + 4 * g], _mm256_cvtpd_ps(c[i][g]));
  }
}

// With AVX-512 the records go into the lanes: eight records to a register,
// so that a score's 60 terms, the magnitude sum over the components and the
// shares of eight records are each one vector operation. The centred leads of
// the sixteen records of a block, widened to double once, lead by lead with
// the records side by side (records beyond the last are zero): a small table
// that stays in the first-level cache.
constexpr int LaneRecords = 16;  // records of one pass: two registers
alignas(64) double leadsByRecord[LeadCount * LaneRecords];  // L(j, r0 + i) at [(j-1)*16 + i]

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
// take the components in ascending order, as the passes deliver them.
template <bool Split>
[[gnu::target("avx512f")]] void scoreRatiosAvx512(int n) {
  RunTables& t = tables;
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

}  // namespace

// Whether every score sum and magnitude sum may be rounded by splitting. A
// product of an eigenvector element and a lead is exact in double, so the
// products, the partial sums and the magnitude sums are multiples of
// 2^(ev.least + lead.least - 300), which must be at least 2^-149. A score is
// below 2^(ev.greatest + lead.greatest - 246) in magnitude (60 terms, with the
// growth of the roundings) and a magnitude sum 2^6 times that; these stay below
// 2^127 if the exponent sum is at most 366. No operand may be an infinity or
// a NaN.
bool scoresMaySplit(int n) {
  const ExponentRange ev = exponentRange(tables.CovarianceMatrix, LeadCount * LeadCount);
  const ExponentRange lead = exponentRange(tables.LeadMatrix, n * LeadCount);
  return ev.greatest < 255 && lead.greatest < 255 && ev.least + lead.least >= 151 &&
         ev.greatest + lead.greatest <= 366;
}

// The scores of the first three components are those summed for the
// magnitude sum, formed by the same operations in the same order, so they are
// taken from there rather than formed again.
void computeScoreRatios() {
  RunTables& t = tables;
  const int n = t.RecordCount;
  for (int j = 0; j < LeadCount; ++j)
    for (int k = 0; k < LeadCount; ++k)
      vectorsByLead[j * LeadCount + k] = t.CovarianceMatrix[k * LeadCount + j];
  const VectorLevel level = vectorLevel();
  if (level == VectorLevel::Avx512) {
    if (n <= 0) return;
    if (scoresMaySplit(n))
      scoreRatiosAvx512<true>(n);
    else
      scoreRatiosAvx512<false>(n);
    return;
  }
  float block[4 * LeadCount];
  for (int r = 1; r <= n; ++r) {
    // Records are scored four at a time where the machine allows it.
    const int inBlock = (r - 1) % 4;
    if (inBlock == 0) {
      if (level == VectorLevel::Avx2 && r + 3 <= n) {
        componentScoresAvx2(&t.LeadMatrix[(r - 1) * LeadCount], block);
      } else {
        for (int i = 0; i < 4 && r + i <= n; ++i)
          componentScoresScalar(&t.LeadMatrix[(r - 1 + i) * LeadCount], block + i * LeadCount);
      }
    }
    const float* scores = block + inBlock * LeadCount;
    float sum = 0.0f;
    for (int k = 0; k < LeadCount; ++k)
      sum = static_cast<float>(std::fabs(static_cast<double>(scores[k])) + sum);
    for (int k = 1; k <= ScoredComponents; ++k)
      t.ScoreRatioTable[(k - 1) * MaxRecords + (r - 1)] =
          static_cast<float>(std::fabs(static_cast<double>(scores[k - 1])) / sum);
    t.ComponentScore = scores[ScoredComponents - 1];
    t.ScoreMagnitudeSum = sum;
  }
}

namespace {

// A score record without its line end: 42 characters.
constexpr std::size_t ScoreRecordLength = 5 + 1 + 8 + 3 * (1 + 8) + 1;

// The record of one map record, laid out at `text` (ScoreRecordLength bytes).
std::string_view layOutScoreRecord(char* text, int record, int label, float share1, float share2,
                                   float share3) {
  char* at = textio::putIntegerField(text, record, 5);
  *at++ = '\t';
  at = textio::putIntegerField(at, label, 8);
  for (float share : {share1, share2, share3}) {
    *at++ = '\t';
    at = textio::putFixedField(at, share, 8, 4);
  }
  *at++ = '\t';  // the TAB before the fourth fixed-point field, for which no value is left
  return std::string_view(text, static_cast<std::size_t>(at - text));
}

}  // namespace

std::string scoreRecord(int record, int label, float share1, float share2, float share3) {
  char text[ScoreRecordLength];
  return std::string(layOutScoreRecord(text, record, label, share1, share2, share3));
}

void writeScoreFile() {
  RunTables& t = tables;
  readMapFile(false);

  const std::string made = textio::programText("を作成しました。");
  textio::beginWrite();
  textio::writeText(t.OutputPath, PathLength);
  textio::writeText(made.data(), static_cast<int>(made.size()));
  textio::endWrite();

  textio::connectFile(ScoreUnit, std::string_view(t.OutputPath, PathLength),
                      textio::FileStatus::Unknown);
  const int n = t.RecordCount;
  char text[ScoreRecordLength];  // one line, laid out again for every record
  for (int r = 1; r <= n; ++r) {
    const float* p = &t.ScoreRatioTable[r - 1];
    textio::writeFileRecord(ScoreUnit, layOutScoreRecord(text, r, t.RawRecordTable[r - 1].label,
                                                         p[0], p[MaxRecords], p[2 * MaxRecords]));
  }
  textio::releaseFile(ScoreUnit);
}

}  // namespace driver
