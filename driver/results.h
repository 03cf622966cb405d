// The full results of a run, formed from its tables: all eigenvalues with
// their ratios, the eigenvectors, every component score of every record, the
// shares, and each lead's mean and standard deviation. Every value is the
// program's own single-precision value, made by the operations of the step
// that makes it in the run, in the same order.
#pragma once

#include <cstdint>

#include "driver/tables.h"

namespace driver {

struct ResultTables {
  std::int32_t DataKind;     // AtKind or SttKind (driver/map_naming.h)
  std::int32_t RecordCount;  // the records of the score file
  float Eigenvalues[LeadCount];
  float ContributionRatios[LeadCount];  // as the contribution report forms them
  float CumulativeRatios[LeadCount];
  float Loadings[LeadCount * LeadCount];  // V(j, k) at [(k-1)*60 + (j-1)], as HOQRVS left it
  float CentringMeans[LeadCount];         // the means the leads were centred on
  float LeadDeviations[LeadCount];        // CR's standard deviations
  std::int32_t Labels[MaxRecords];
  float ComponentScores[MaxRecords * LeadCount];  // record r, component k at [(r-1)*60 + (k-1)]
  float Shares[ScoredComponents * MaxRecords];    // P(r, k) at [(k-1)*500 + (r-1)]
};

// The channel of the map file that became lead j (1 to 60); inline, as the
// drawing module has it too.
inline int leadChannel(int lead) {
  int j = 0;
  for (int c = 1; c <= ChannelCount; ++c) {
    bool excluded = false;
    for (int e : ExcludedChannels) excluded = excluded || c == e;
    if (!excluded && ++j == lead) return c;
  }
  return 0;
}

// Fills `results` from the tables of a finished run: after the score file,
// with the eigenvectors in the CovarianceMatrix, the centred LeadMatrix, and
// RecordCount and the labels of the second reading (those of the score file).
// Scores::Kept: the ComponentScores are already there, kept as the shares
// were formed (computeScoreRatios), and are left as they are.
enum class Scores { Form, Kept };
void formResults(const RunTables& t, ResultTables& results, Scores scores = Scores::Form);

}  // namespace driver
