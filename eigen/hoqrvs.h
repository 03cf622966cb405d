#pragma once
void HOQRVS(float* A, const int& NA, const int& N, float* E, float* W, const float& EPS, int& IND);
