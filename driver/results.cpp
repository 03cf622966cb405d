// The values of the result files, each formed as the run forms it: the
// ratios as the contribution report does, the scores as the score shares are
// made from them, in the plain order of the operations.
#include "arith/exact_arithmetic.h"  // first: it governs how the rest compiles

#include "driver/contribution.h"
#include "driver/results.h"

namespace driver {

void formResults(const RunTables& t, ResultTables& results, Scores source) {
  ResultTables& o = results;
  o.DataKind = t.DataKind;
  const int n = t.RecordCount < 0 ? 0 : t.RecordCount > MaxRecords ? MaxRecords : t.RecordCount;
  o.RecordCount = n;

  // The ratios from the total of the eigenvalues, as the contribution report
  // forms them.
  for (int k = 1; k <= LeadCount; ++k) o.Eigenvalues[k - 1] = t.Eigenvalues[k - 1];
  formContributionRatios(t.Eigenvalues, eigenvalueTotal(t.Eigenvalues), LeadCount, o.ContributionRatios,
                         o.CumulativeRatios);

  for (int i = 0; i < LeadCount * LeadCount; ++i) o.Loadings[i] = t.CovarianceMatrix[i];
  for (int j = 0; j < LeadCount; ++j) {
    o.CentringMeans[j] = t.CentringMeans[j];
    o.LeadDeviations[j] = t.LeadDeviations[j];
  }

  for (int r = 1; r <= n; ++r) o.Labels[r - 1] = t.RawRecordTable[r - 1].label;
  for (int i = 0; i < ScoredComponents * MaxRecords; ++i) o.Shares[i] = t.ScoreRatioTable[i];
  if (source == Scores::Kept) return;

  // Score k of record r: the eigenvector of k against the centred leads of
  // the record, summed over the leads in ascending order, the product and the
  // addition in double and the sum rounded after every term. The 60 sums of
  // a record go side by side, lead after lead: each still takes its terms in
  // that order, so the loops may run in vector registers without a change.
  double byLead[LeadCount * LeadCount];  // V(j, k) at [(j-1)*60 + (k-1)]
  for (int j = 0; j < LeadCount; ++j)
    for (int k = 0; k < LeadCount; ++k) byLead[j * LeadCount + k] = t.CovarianceMatrix[k * LeadCount + j];
  for (int r = 1; r <= n; ++r) {
    const float* leads = &t.LeadMatrix[(r - 1) * LeadCount];
    float* scores = &o.ComponentScores[(r - 1) * LeadCount];
    for (int k = 0; k < LeadCount; ++k) scores[k] = 0.0f;
    for (int j = 0; j < LeadCount; ++j) {
      const double lead = leads[j];
      const double* vector = &byLead[j * LeadCount];
      for (int k = 0; k < LeadCount; ++k)
        scores[k] = static_cast<float>(vector[k] * lead + static_cast<double>(scores[k]));
    }
  }
}

}  // namespace driver
