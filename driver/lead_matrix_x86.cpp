// The loops of the lead matrix compiled for AVX2 and AVX-512.
#include "driver/exact_arithmetic.h"  // first: it governs how the rest compiles

#include "driver/lead_matrix_x86.h"

#include "driver/lead_matrix_loops.h"

namespace driver {

// The kernels, compiled for their instruction sets; the entry points below
// (declared without the instruction set, which the callers do not have) call them.
namespace x86 {

[[gnu::target("avx512f")]] void buildLeadMatrixAvx512() { lead_matrix::buildLeadMatrixRows(); }
[[gnu::target("avx2")]] void buildLeadMatrixAvx2() { lead_matrix::buildLeadMatrixRows(); }
[[gnu::target("avx512f")]] void centreRowsAvx512(int n) { lead_matrix::centreRows(n); }
[[gnu::target("avx2")]] void centreRowsAvx2(int n) { lead_matrix::centreRows(n); }

}  // namespace x86

void buildLeadMatrixAvx512() { x86::buildLeadMatrixAvx512(); }
void buildLeadMatrixAvx2() { x86::buildLeadMatrixAvx2(); }
void centreRowsAvx512(int n) { x86::centreRowsAvx512(n); }
void centreRowsAvx2(int n) { x86::centreRowsAvx2(n); }

}  // namespace driver
