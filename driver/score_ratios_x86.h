// The x86-64 forms of the component scores (driver/score_ratios.cpp), with
// AVX2 and AVX-512; x86-64 builds only. Each performs the double operations
// of the plain form on the same operands in the same order.
#pragma once

#include "driver/tables.h"

namespace driver {

// The 60 component scores of four records (leads of record i at
// leads + 60 i, scores at scores + 60 i), with Split partly rounded by
// splitting.
template <bool Split>
void componentScoresAvx2(const float* leads, float* scores);
// Scores, magnitude sums and shares of records 1 to n of the run's tables
// (with Split, rounded by splitting); where componentScores is given, every
// score kept there too (record r, component k at [(r-1)*60 + (k-1)]).
template <bool Split>
void scoreRatiosAvx512(RunTables& t, int n, float* componentScores);

}  // namespace driver
