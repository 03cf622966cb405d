// The shares of the first three component scores of every record.
#include "arith/exact_arithmetic.h"  // first: it governs how the rest compiles

#include <cmath>

#include "driver/score_ratios_x86.h"
#include "driver/score_work.h"
#include "driver/split_rounding.h"
#include "driver/steps.h"
#include "driver/tables.h"
#include "driver/tile_sums.h"
#include "isa/instruction_set.h"

namespace driver {

namespace score_work {
thread_local constinit double vectorsByLead[LeadCount * LeadCount];
}  // namespace score_work

using namespace score_work;

namespace {

// The 60 component scores of one record: each is the eigenvector of k (column
// k of the CovarianceMatrix) against the centred leads of the record, summed
// over the leads in ascending order and rounded after every term. The 60
// sums go side by side, lead by lead, so that their roundings overlap.
void componentScoresScalar(const float* leads, float* scores) {
  for (int k = 0; k < LeadCount; ++k) scores[k] = 0.0f;
  for (int j = 0; j < LeadCount; ++j) {
    const double* vector = &vectorsByLead[j * LeadCount];
    const double lead = leads[j];
    for (int k = 0; k < LeadCount; ++k) scores[k] = static_cast<float>(vector[k] * lead + scores[k]);
  }
}

// The scores, magnitude sums and shares of records 1 to n for machines
// without AVX2: four records at a time, their scores in tiles of four
// components by four records, each score still summed over the leads in
// ascending order. The magnitude sums take the components in ascending
// order, four at a time as the tiles deliver them, so that their chains run
// beside the next tile's sums. With Keep, every score is kept in `kept` too.
template <bool Split, bool Keep>
void scoreRatiosPlain(RunTables& t, int n, float* kept) {
  using tile_sums::Pair;
  constexpr int Block = 4;
  alignas(16) Pair across[LeadCount * Block];  // lead j of record i of the block, in both lanes, at [4 j + i]
  for (int r0 = 0; r0 < n; r0 += Block) {
    const int records = n - r0 < Block ? n - r0 : Block;
    for (int j = 0; j < LeadCount; ++j) {
      for (int i = 0; i < Block; ++i) {
        const double lead = i < records ? t.LeadMatrix[(r0 + i) * LeadCount + j] : 0.0;
        across[Block * j + i] = Pair{lead, lead};
      }
    }
    float sum[Block] = {};
    float first[Block][ScoredComponents];
    for (int k0 = 0; k0 < LeadCount; k0 += 4) {
      Pair tile[Block][2] = {};
      tile_sums::addTerms<Split, tile_sums::Factors::PairFirst>(tile, across, &vectorsByLead[k0], LeadCount,
                                                                 LeadCount);
      for (int i = 0; i < Block; ++i) {
        for (int c = 0; c < 4; ++c) {
          const float score = static_cast<float>(tile[i][c / 2][c % 2]);
          sum[i] = static_cast<float>(std::fabs(static_cast<double>(score)) + sum[i]);
          if (k0 + c < ScoredComponents) first[i][k0 + c] = score;
          if (Keep && i < records) kept[(r0 + i) * LeadCount + k0 + c] = score;
        }
      }
    }
    for (int i = 0; i < records; ++i) {
      for (int k = 1; k <= ScoredComponents; ++k)
        t.ScoreRatioTable[(k - 1) * MaxRecords + (r0 + i)] =
            static_cast<float>(std::fabs(static_cast<double>(first[i][k - 1])) / sum[i]);
    }
    t.ComponentScore = first[records - 1][ScoredComponents - 1];
    t.ScoreMagnitudeSum = sum[records - 1];
  }
}
static_assert(LeadCount % 4 == 0);

}  // namespace

// Whether every score sum and magnitude sum may be rounded by splitting. A
// product of an eigenvector element and a lead is exact in double, so the
// products, the partial sums and the magnitude sums are multiples of
// 2^(ev.least + lead.least - 300), which must be at least 2^-149. A score is
// below 2^(ev.greatest + lead.greatest - 246) in magnitude (60 terms, with the
// growth of the roundings) and a magnitude sum 2^6 times that; these stay below
// 2^127 if the exponent sum is at most 366. No operand may be an infinity or
// a NaN.
bool scoresMaySplit(const RunTables& t, int n) {
  const ExponentRange ev = exponentRange(t.CovarianceMatrix, LeadCount * LeadCount);
  const ExponentRange lead = exponentRange(t.LeadMatrix, n * LeadCount);
  return ev.greatest < 255 && lead.greatest < 255 && ev.least + lead.least >= 151 &&
         ev.greatest + lead.greatest <= 366;
}

// The scores of the first three components are those summed for the
// magnitude sum, formed by the same operations in the same order, so they are
// taken from there rather than formed again.
void computeScoreRatios(RunTables& t, float* componentScores) {
  const int n = t.RecordCount;
  for (int j = 0; j < LeadCount; ++j)
    for (int k = 0; k < LeadCount; ++k)
      vectorsByLead[j * LeadCount + k] = t.CovarianceMatrix[k * LeadCount + j];
  const isa::Level level = isa::X86Kernels ? isa::level() : isa::Level::Plain;
  if constexpr (isa::X86Kernels) {
    if (level == isa::Level::Avx512) {
      if (n <= 0) return;
      if (scoresMaySplit(t, n))
        scoreRatiosAvx512<true>(t, n, componentScores);
      else
        scoreRatiosAvx512<false>(t, n, componentScores);
      return;
    }
  }
  const bool split = n > 0 && scoresMaySplit(t, n);
  if (level == isa::Level::Plain) {
    if (componentScores != nullptr && split)
      scoreRatiosPlain<true, true>(t, n, componentScores);
    else if (componentScores != nullptr)
      scoreRatiosPlain<false, true>(t, n, componentScores);
    else if (split)
      scoreRatiosPlain<true, false>(t, n, nullptr);
    else
      scoreRatiosPlain<false, false>(t, n, nullptr);
    return;
  }
  float block[4 * LeadCount];
  for (int r = 1; r <= n; ++r) {
    // Records are scored four at a time where the machine allows it.
    const int inBlock = (r - 1) % 4;
    if (inBlock == 0) {
      if (isa::X86Kernels && level == isa::Level::Avx2 && r + 3 <= n) {
        if constexpr (isa::X86Kernels) {
          if (split)
            componentScoresAvx2<true>(&t.LeadMatrix[(r - 1) * LeadCount], block);
          else
            componentScoresAvx2<false>(&t.LeadMatrix[(r - 1) * LeadCount], block);
        }
      } else {
        for (int i = 0; i < 4 && r + i <= n; ++i)
          componentScoresScalar(&t.LeadMatrix[(r - 1 + i) * LeadCount], block + i * LeadCount);
      }
    }
    const float* scores = block + inBlock * LeadCount;
    if (componentScores != nullptr)
      for (int k = 0; k < LeadCount; ++k) componentScores[(r - 1) * LeadCount + k] = scores[k];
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

}  // namespace driver
