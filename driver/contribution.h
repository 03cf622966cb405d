// The figures of the contribution report, formed in one place: the report on
// the console, the results and the archive summary each show these bits.
#pragma once

namespace driver {

// The total of the 60 eigenvalues, added in component order, each addition
// in double and rounded to single precision.
float eigenvalueTotal(const float* eigenvalues);

// The contribution ratios of components 1 to `count`: each eigenvalue
// divided by `total` (in double, rounded once), and the cumulative ratios,
// the running sum of the rounded ratios, rounded after every addition.
void formContributionRatios(const float* eigenvalues, float total, int count, float* ratios,
                            float* cumulative);

}  // namespace driver
