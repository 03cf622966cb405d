// The steps of HOQRVS compiled with the AVX2 and AVX-512 kernels of
// eigen/hoqrvs_x86.cpp; x86-64 builds only.
#pragma once

#include "eigen/hoqrvs_steps.h"

namespace hoqrvs {

void reduceAvx2(const Tables& t, int N, bool symmetric);
void reduceAvx512(const Tables& t, int N, bool symmetric);
void accumulateAvx2(const Tables& t, int N);
void accumulateAvx512(const Tables& t, int N);
bool iterateAvx2(const Tables& t, int N, bool vectors, float tol);
bool iterateAvx512(const Tables& t, int N, bool vectors, float tol);

}  // namespace hoqrvs
