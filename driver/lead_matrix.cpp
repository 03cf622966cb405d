// The lead matrix: the 60 kept channels of every record, then each lead
// centred on its mean over the records.
#include "arith/exact_arithmetic.h"  // first: it governs how the rest compiles

#include "driver/lead_matrix_loops.h"
#include "driver/lead_matrix_x86.h"
#include "driver/steps.h"
#include "driver/tables.h"
#include "isa/instruction_set.h"

namespace driver {

// The same loops compiled for each instruction set; a conversion or a
// subtraction and its rounding give the same bits on every one.
void buildLeadMatrix(RunTables& t) {
  if constexpr (isa::X86Kernels) {
    switch (isa::level()) {
      case isa::Level::Avx512: return buildLeadMatrixAvx512(t);
      case isa::Level::Avx2: return buildLeadMatrixAvx2(t);
      case isa::Level::Plain: break;
    }
  }
  lead_matrix::buildLeadMatrixRows(t);
}

// The leads' sums run side by side (sumLeads), each still over the records in
// ascending order and rounded after every addition.
void centreLeads(RunTables& t) {
  const int n = t.RecordCount;
  float s[LeadCount];
  sumLeads(t.LeadMatrix, n, s);
  for (int k = 0; k < LeadCount; ++k)
    t.CentringMeans[k] = static_cast<float>(static_cast<double>(s[k]) / n);
  if constexpr (isa::X86Kernels) {
    switch (isa::level()) {
      case isa::Level::Avx512: return centreRowsAvx512(t, n);
      case isa::Level::Avx2: return centreRowsAvx2(t, n);
      case isa::Level::Plain: break;
    }
  }
  lead_matrix::centreRows(t, n);
}

}  // namespace driver
