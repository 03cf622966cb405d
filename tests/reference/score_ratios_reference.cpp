// The straightforward score shares: every component score summed on its own,
// record by record, and the first three summed again for their shares.
#include <cmath>

#include "reference/reference.h"

namespace reference {
namespace {

using driver::LeadCount;

float componentScore(const driver::RunTables& t, int r, int k) {
  const float* vector = &t.CovarianceMatrix[(k - 1) * LeadCount];
  const float* leads = &t.LeadMatrix[(r - 1) * LeadCount];
  float score = 0.0f;
  for (int j = 0; j < LeadCount; ++j)
    score = static_cast<float>(static_cast<double>(vector[j]) * leads[j] + score);
  return score;
}

}  // namespace

void computeScoreRatios(driver::RunTables& t) {
  const int n = t.RecordCount;
  for (int r = 1; r <= n; ++r) {
    t.ScoreMagnitudeSum = 0.0f;
    for (int k = 1; k <= LeadCount; ++k) {
      t.ComponentScore = componentScore(t, r, k);
      t.ScoreMagnitudeSum = static_cast<float>(std::fabs(static_cast<double>(t.ComponentScore)) +
                                               t.ScoreMagnitudeSum);
    }
    for (int k = 1; k <= driver::ScoredComponents; ++k) {
      t.ComponentScore = componentScore(t, r, k);
      t.ScoreRatioTable[(k - 1) * driver::MaxRecords + (r - 1)] = static_cast<float>(
          std::fabs(static_cast<double>(t.ComponentScore)) / t.ScoreMagnitudeSum);
    }
  }
}

}  // namespace reference
