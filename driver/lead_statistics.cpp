// The lead statistics CR: the means, the standard deviations and the
// covariance of the leads.
#include "arith/exact_arithmetic.h"  // first: it governs how the rest compiles

#include <cmath>

#include "driver/covariance_work.h"
#include "driver/lead_statistics_x86.h"
#include "driver/split_rounding.h"
#include "driver/steps.h"
#include "driver/tables.h"
#include "driver/tile_sums.h"
#include "isa/instruction_set.h"

namespace driver {

namespace covariance_work {
alignas(64) thread_local constinit double differences[ChunkRecords * m];
alignas(64) thread_local constinit float sums[m * m];
}  // namespace covariance_work

using namespace covariance_work;

namespace {

// The sum over the records of every lead, for machines without AVX2: with
// Squares, of the squared differences from `centres`. Each lead's sum takes
// the records in ascending order; the leads go side by side, record by
// record, so that the roundings of the 60 sums overlap instead of each
// waiting for the one before it. (g++ 12 at -O3 with AVX-512 enabled once
// built a wrong last lead from the straight-line form of this loop, through
// its basic-block vectoriser, which the bit-for-bit tests of a -march=native
// build showed: that vectoriser is kept out of this routine; the loop
// vectoriser may still take the lead loop.)
#if defined(__GNUC__) && !defined(__clang__)
#define VORLAN4_NO_BLOCK_VECTORISER [[gnu::optimize("no-tree-slp-vectorize")]]
#else
#define VORLAN4_NO_BLOCK_VECTORISER
#endif
template <bool Squares>
VORLAN4_NO_BLOCK_VECTORISER void leadSumsScalar(const float* leads, const float* centres, int n, float* out) {
  for (int j = 0; j < m; ++j) out[j] = 0.0f;
  for (int r = 0; r < n; ++r) {
    const float* record = leads + r * m;
    for (int j = 0; j < m; ++j) {
      double term = record[j];
      if (Squares) {
        term -= centres[j];
        term *= term;
      }
      out[j] = static_cast<float>(static_cast<double>(out[j]) + term);
    }
  }
}

void formDifferences(const float* leads, const float* means, int rows) {
  for (int r = 0; r < rows; ++r)
    for (int j = 0; j < m; ++j)
      differences[r * m + j] = static_cast<double>(leads[r * m + j]) - means[j];
}

// The lead sums on the level in use; the x86-64 builds have the vector forms.
template <bool Squares>
void leadSums(const float* leads, const float* centres, int n, float* out) {
  if constexpr (isa::X86Kernels) {
    switch (isa::level()) {
      case isa::Level::Avx512: return leadSumsAvx512<Squares>(leads, centres, n, out);
      case isa::Level::Avx2: return leadSumsAvx2<Squares>(leads, centres, n, out);
      case isa::Level::Plain: break;
    }
  }
  leadSumsScalar<Squares>(leads, centres, n, out);
}

// The mean and the standard deviation of every lead.
void leadMoments(const float* leads, float* means, float* deviations, int n) {
  float s[m], q[m];
  leadSums<false>(leads, nullptr, n, s);
  for (int j = 0; j < m; ++j) means[j] = static_cast<float>(static_cast<double>(s[j]) / n);
  leadSums<true>(leads, means, n, q);
  for (int j = 0; j < m; ++j) {
    const float v = static_cast<float>(static_cast<double>(q[j]) / n);
    deviations[j] = static_cast<float>(std::sqrt(static_cast<double>(v)));
  }
}

// The same sums for machines without AVX2, in tiles of four rows by four
// columns of the upper triangle (a tile on the diagonal leaves out the pairs
// wholly below it, and still forms two elements below it, which nothing
// reads): each element still takes the records of the chunk in ascending
// order, and the tile's sums stay in registers while it does. The differences of a tile's rows go in both
// lanes of a vector, once for all the tiles of those rows.
template <bool Split>
void accumulateChunkPlain(int rows) {
  using tile_sums::Pair;
  alignas(16) Pair down[ChunkRecords * 4];
  for (int k0 = 0; k0 < m; k0 += 4) {
    for (int r = 0; r < rows; ++r) {
      for (int i = 0; i < 4; ++i) {
        const double d = differences[r * m + k0 + i];
        down[4 * r + i] = Pair{d, d};
      }
    }
    for (int l0 = k0; l0 < m; l0 += 4) {
      Pair tile[4][2];
      for (int i = 0; i < 4; ++i) {
        const float* row = &sums[(k0 + i) * m + l0];
        tile[i][0] = Pair{row[0], row[1]};
        tile[i][1] = Pair{row[2], row[3]};
      }
      if (l0 == k0)
        tile_sums::addTerms<Split, tile_sums::Factors::BroadcastFirst, true>(tile, down, &differences[l0], m, rows);
      else
        tile_sums::addTerms<Split, tile_sums::Factors::BroadcastFirst>(tile, down, &differences[l0], m, rows);
      for (int i = 0; i < 4; ++i) {
        float* row = &sums[(k0 + i) * m + l0];
        for (int c = 0; c < 4; ++c) row[c] = static_cast<float>(tile[i][c / 2][c % 2]);
      }
    }
  }
}

}  // namespace

void sumLeads(const float* leads, int n, float* totals) { leadSums<false>(leads, nullptr, n, totals); }

// Whether every covariance sum may be rounded by splitting. A difference of a
// lead and its mean is a multiple of the finer of their spacings, and a
// product of two differences of the square of it; so the products and the
// partial sums are multiples of 2^(2 least - 300), which must be at least
// 2^-149. A difference is below 2^(greatest - 125) in magnitude, a product
// below 2^(2 greatest - 250), and n < 2^10 of them, with the growth of the
// roundings, stay below 2^127 if greatest is at most 183. No operand may be an
// infinity or a NaN.
bool covarianceMaySplit(const float* leads, const float* means, int n) {
  if (n <= 0 || n >= 1024) return false;
  const ExponentRange range = combined(exponentRange(leads, n * m), exponentRange(means, m));
  return range.greatest <= 183 && range.least >= 76;
}

// Every sum runs over the records in ascending order and is rounded to
// single precision after each addition; differences, products and quotients
// are formed in double precision and rounded once, when they are stored.
// The order of the operations within each sum is that of the straightforward
// loops (tests/reference/ keeps them); what runs side by side is only work
// that is independent: different leads, different covariance elements.
void CR(const float* leads, float* means, float* deviations, float* covariance, const int& n) {
  leadMoments(leads, means, deviations, n);
  const isa::Level level = isa::X86Kernels ? isa::level() : isa::Level::Plain;
  const bool wide = level == isa::Level::Avx512;
  const bool split = covarianceMaySplit(leads, means, n);
  for (float& c : sums) c = 0.0f;
  for (int first = 0; first < n; first += ChunkRecords) {
    const int rows = n - first < ChunkRecords ? n - first : ChunkRecords;
    if constexpr (isa::X86Kernels) {
      if (wide) {
        formDifferencesAvx512(leads + first * m, means, rows);
        if (split)
          accumulateChunkAvx512<true>(rows);
        else
          accumulateChunkAvx512<false>(rows);
        continue;
      }
      if (level == isa::Level::Avx2) {
        formDifferences(leads + first * m, means, rows);
        if (split)
          accumulateChunkAvx2<true>(rows);
        else
          accumulateChunkAvx2<false>(rows);
        continue;
      }
    }
    formDifferences(leads + first * m, means, rows);
    if (split)
      accumulateChunkPlain<true>(rows);
    else
      accumulateChunkPlain<false>(rows);
  }
  if constexpr (isa::X86Kernels) {
    if (wide) {
      dividedSumsAvx512(covariance, n);
      return;
    }
  }
  for (int k = 0; k < m; ++k) {
    for (int l = k; l < m; ++l) {
      const float c = static_cast<float>(static_cast<double>(sums[k * m + l]) / n);
      covariance[l * m + k] = c;
      covariance[k * m + l] = c;
    }
  }
}

}  // namespace driver
