// The loops of the lead matrix (driver/lead_matrix_loops.h) compiled for
// AVX2 and AVX-512; x86-64 builds only.
#pragma once

namespace driver {

void buildLeadMatrixAvx2();
void buildLeadMatrixAvx512();
void centreRowsAvx2(int n);
void centreRowsAvx512(int n);

}  // namespace driver
