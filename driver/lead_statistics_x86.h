// The x86-64 forms of the lead sums and the covariance sums of CR
// (driver/lead_statistics.cpp), with AVX2 and AVX-512; x86-64 builds only.
// Each performs the double operations of the plain form on the same operands
// in the same order.
#pragma once

namespace driver {

// The sums over the records of every lead (with Squares, of the squared
// differences from `centres`).
template <bool Squares>
void leadSumsAvx2(const float* leads, const float* centres, int n, float* out);
template <bool Squares>
void leadSumsAvx512(const float* leads, const float* centres, int n, float* out);

// The differences of the chunk's records from the means, into the work table.
void formDifferencesAvx512(const float* leads, const float* means, int rows);
// The chunk's records added to the covariance sums on and above the diagonal
// (with Split, rounded by splitting).
void accumulateChunkAvx2(int rows);
template <bool Split>
void accumulateChunkAvx512(int rows);
// The covariances from the sums.
void dividedSumsAvx512(float* covariance, int n);

}  // namespace driver
