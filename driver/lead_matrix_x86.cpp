// The loops of the lead matrix compiled for AVX2 and AVX-512.
#include "arith/exact_arithmetic.h"  // first: it governs how the rest compiles

#include "driver/lead_matrix_x86.h"

#include "driver/lead_matrix_loops.h"

namespace driver {

// The kernels, compiled for their instruction sets; the entry points below
// (declared without the instruction set, which the callers do not have) call them.
namespace x86 {

[[gnu::target("avx512f")]] void buildLeadMatrixAvx512(RunTables& t) { lead_matrix::buildLeadMatrixRows(t); }
[[gnu::target("avx2")]] void buildLeadMatrixAvx2(RunTables& t) { lead_matrix::buildLeadMatrixRows(t); }
[[gnu::target("avx512f")]] void centreRowsAvx512(RunTables& t, int n) { lead_matrix::centreRows(t, n); }
[[gnu::target("avx2")]] void centreRowsAvx2(RunTables& t, int n) { lead_matrix::centreRows(t, n); }

}  // namespace x86

void buildLeadMatrixAvx512(RunTables& t) { x86::buildLeadMatrixAvx512(t); }
void buildLeadMatrixAvx2(RunTables& t) { x86::buildLeadMatrixAvx2(t); }
void centreRowsAvx512(RunTables& t, int n) { x86::centreRowsAvx512(t, n); }
void centreRowsAvx2(RunTables& t, int n) { x86::centreRowsAvx2(t, n); }

}  // namespace driver
