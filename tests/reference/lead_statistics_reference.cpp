// The straightforward centring and CR: one lead, one element at a time, every
// difference formed again where it is used.
#include <cmath>

#include "reference/reference.h"

namespace reference {

using driver::LeadCount;

// Computes the means, deviations and covariances of the leads over n records, and separately
// centres a lead matrix in place. CR leaves its input alone and subtracts the stored means as it
// goes, whereas centreLeads overwrites the matrix. Both form their terms in double but round the
// running sum to float at every addition, so the record order decides the last bits. Divisions are
// by n, not n - 1.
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

void centreLeads(driver::RunTables& t) {
  const int n = t.RecordCount;
  for (int k = 1; k <= LeadCount; ++k) {
    float s = 0.0f;
    for (int r = 1; r <= n; ++r)
      s = static_cast<float>(static_cast<double>(s) + t.LeadMatrix[(r - 1) * LeadCount + (k - 1)]);
    // The mean must be complete before the next loop, which overwrites the values it was summed
    // from.
    t.CentringMeans[k - 1] = static_cast<float>(static_cast<double>(s) / n);
    for (int r = 1; r <= n; ++r) {
      float& value = t.LeadMatrix[(r - 1) * LeadCount + (k - 1)];
      value = static_cast<float>(static_cast<double>(value) - t.CentringMeans[k - 1]);
    }
  }
}

}  // namespace reference
