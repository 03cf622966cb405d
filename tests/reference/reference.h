// The straightforward forms of the hot routines of an analysis: every loop in
// the order the algorithm gives, one scalar operation at a time. The fast
// forms in driver/ and eigen/ must give the same bits; tests/exactness/
// compares them, and the benchmark measures both.
#pragma once

#include "driver/tables.h"

// HOQRVS with the calling contract of eigen/hoqrvs.h.
void HOQRVS_reference(float* A, const int& NA, const int& N, float* E, float* W, const float& EPS,
                      int& IND);

namespace reference {

// CR with the contract of driver/steps.h.
void CR(const float* leads, float* means, float* deviations, float* covariance, const int& n);

// The centring of the LeadMatrix of `t` (CentringMeans, LeadMatrix).
void centreLeads(driver::RunTables& t);

// The score shares of `t` (ScoreRatioTable, ComponentScore, ScoreMagnitudeSum).
void computeScoreRatios(driver::RunTables& t);

}  // namespace reference
