// The loops of the lead matrix (driver/lead_matrix_loops.h) compiled for
// AVX2 and AVX-512; x86-64 builds only.
#pragma once

#include "driver/tables.h"

namespace driver {

void buildLeadMatrixAvx2(RunTables& t);
void buildLeadMatrixAvx512(RunTables& t);
void centreRowsAvx2(RunTables& t, int n);
void centreRowsAvx512(RunTables& t, int n);

}  // namespace driver
