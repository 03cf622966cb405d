// The shares of the first three component scores, and the score file.
#include "driver/exact_arithmetic.h"  // first: it governs how the rest compiles

#include <immintrin.h>

#include <cmath>
#include <string>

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

// Eight doubles rounded to float and back, and eight floats widened. The
// all-lanes masked forms are the same instructions; the unmasked intrinsics of
// g++ 12 read an uninitialised register value and draw a warning.
[[gnu::always_inline, gnu::target("avx512f")]] inline __m512d widen8(__m256 x) {
  return _mm512_maskz_cvtps_pd(static_cast<__mmask8>(0xFF), x);
}
[[gnu::always_inline, gnu::target("avx512f")]] inline __m256 narrow8(__m512d x) {
  return _mm512_maskz_cvtpd_ps(static_cast<__mmask8>(0xFF), x);
}

// Components k0 .. k0 + 8 Wide + 4 Narrow - 1 of four records, eight
// components to a register (Narrow, 0 or 1, adds a group of four).
template <int Wide, int Narrow>
[[gnu::always_inline, gnu::target("avx512f")]] inline void scorePassAvx512(const double* wide, float* scores,
                                                                          int k0) {
  __m512d c[4][Wide];
  __m256d c4[4];
  for (int i = 0; i < 4; ++i) {
    for (int g = 0; g < Wide; ++g) c[i][g] = _mm512_setzero_pd();
    c4[i] = _mm256_setzero_pd();
  }
  for (int j = 0; j < LeadCount; ++j) {
    const double* vector = &vectorsByLead[j * LeadCount + k0];
    __m512d v[Wide];
    for (int g = 0; g < Wide; ++g) v[g] = _mm512_loadu_pd(vector + 8 * g);
    const __m256d v4 = Narrow ? _mm256_loadu_pd(vector + 8 * Wide) : _mm256_setzero_pd();
    for (int i = 0; i < 4; ++i) {
      const __m512d lead = _mm512_set1_pd(wide[i * LeadCount + j]);
      for (int g = 0; g < Wide; ++g)
        c[i][g] = widen8(narrow8(_mm512_add_pd(_mm512_mul_pd(v[g], lead), c[i][g])));
      if (Narrow) {
        const __m256d lead4 = _mm256_broadcast_sd(&wide[i * LeadCount + j]);
        c4[i] = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(v4, lead4), c4[i])));
      }
    }
  }
  for (int i = 0; i < 4; ++i) {
    for (int g = 0; g < Wide; ++g)
      _mm256_storeu_ps(&scores[i * LeadCount + k0 + 8 * g], narrow8(c[i][g]));
    if (Narrow) _mm_storeu_ps(&scores[i * LeadCount + k0 + 8 * Wide], _mm256_cvtpd_ps(c4[i]));
  }
}

// The sums of componentScoresAvx2 with eight lanes to a register: 24, 24 and
// 12 components a pass.
[[gnu::target("avx512f")]] void componentScoresAvx512(const float* leads, float* scores) {
  static_assert(LeadCount == 60);
  alignas(64) double wide[4 * LeadCount];
  for (int i = 0; i < 4 * LeadCount; ++i) wide[i] = leads[i];
  scorePassAvx512<3, 0>(wide, scores, 0);
  scorePassAvx512<3, 0>(wide, scores, 24);
  scorePassAvx512<1, 1>(wide, scores, 48);
}

}  // namespace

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
  float block[4 * LeadCount];
  for (int r = 1; r <= n; ++r) {
    // Records are scored four at a time where the machine allows it.
    const int inBlock = (r - 1) % 4;
    if (inBlock == 0) {
      if (level == VectorLevel::Avx512 && r + 3 <= n) {
        componentScoresAvx512(&t.LeadMatrix[(r - 1) * LeadCount], block);
      } else if (level == VectorLevel::Avx2 && r + 3 <= n) {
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

// The record of one map record, laid out into `line` (emptied first).
void layOutScoreRecord(std::string& line, int record, int label, float share1, float share2,
                       float share3) {
  line.clear();
  textio::appendIntegerField(line, record, 5);
  line += '\t';
  textio::appendIntegerField(line, label, 8);
  for (float share : {share1, share2, share3}) {
    line += '\t';
    textio::appendFixedField(line, share, 8, 4);
  }
  line += '\t';  // the TAB before the fourth fixed-point field, for which no value is left
}

}  // namespace

std::string scoreRecord(int record, int label, float share1, float share2, float share3) {
  std::string line;
  layOutScoreRecord(line, record, label, share1, share2, share3);
  return line;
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
  std::string line;  // one line, laid out again for every record
  for (int r = 1; r <= n; ++r) {
    const float* p = &t.ScoreRatioTable[r - 1];
    layOutScoreRecord(line, r, t.RawRecordTable[r - 1].label, p[0], p[MaxRecords],
                      p[2 * MaxRecords]);
    textio::writeFileRecord(ScoreUnit, line);
  }
  textio::releaseFile(ScoreUnit);
}

}  // namespace driver
