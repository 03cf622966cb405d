// The main program of a run, and the lead statistics CR.
#include "driver/vorlan4.h"

#include <cmath>

#include "driver/steps.h"
#include "driver/tables.h"
#include "textio/failure_report.h"
#include "textio/run_end.h"

namespace driver {

// Every sum runs over the records in ascending order and is rounded to
// single precision after each addition; differences, products and quotients
// are formed in double precision and rounded once, when they are stored.
void CR(const float* leads, float* means, float* deviations, float* covariance, const int& n) {
  constexpr int m = LeadCount;
  auto lead = [leads](int j, int r) { return static_cast<double>(leads[(r - 1) * m + (j - 1)]); };
  for (int j = 1; j <= m; ++j) {
    float s = 0.0f;
    for (int r = 1; r <= n; ++r) s = static_cast<float>(s + lead(j, r));
    means[j - 1] = static_cast<float>(static_cast<double>(s) / n);
    float q = 0.0f;
    for (int r = 1; r <= n; ++r) {
      double d = lead(j, r) - means[j - 1];
      q = static_cast<float>(q + d * d);
    }
    q = static_cast<float>(static_cast<double>(q) / n);
    deviations[j - 1] = static_cast<float>(std::sqrt(static_cast<double>(q)));
  }
  for (int k = 1; k <= m; ++k) {
    for (int l = 1; l <= m; ++l) {
      float c = 0.0f;
      for (int r = 1; r <= n; ++r)
        c = static_cast<float>(c + (lead(k, r) - means[k - 1]) * (lead(l, r) - means[l - 1]));
      covariance[(l - 1) * m + (k - 1)] = static_cast<float>(static_cast<double>(c) / n);
    }
  }
}

int runVorlan4() {
  clearTables();
  try {
    askForMapFile();
    readMapFile(true);
    buildLeadMatrix();
    centreLeads();
    CR(tables.LeadMatrix, tables.LeadMeans, tables.LeadDeviations, tables.CovarianceMatrix,
       tables.RecordCount);
    decomposeAndReport();
    computeScoreRatios();
    writeScoreFile();
    textio::endRun();
  } catch (const textio::RunEnded& end) {
    return end.exitStatus;
  }
}

}  // namespace driver
