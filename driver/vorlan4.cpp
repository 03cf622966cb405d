// The main program of a run, and the lead statistics CR.
#include "driver/exact_arithmetic.h"  // first: it governs how the rest compiles

#include "driver/vorlan4.h"

#include <immintrin.h>
#if !defined(__clang__) && __has_include(<sys/platform/x86.h>)
// glibc's record of the processor's features, made when the process starts.
#include <sys/platform/x86.h>
#define VORLAN4_HAS_FEATURE(glibcName, gccName) CPU_FEATURE_ACTIVE(glibcName)
#else
// clang's C++ does not read glibc's header (it is written in C), and other C
// libraries have none: ask the processor (the detection first, since the
// levels are chosen while the program's statics are initialised).
#define VORLAN4_HAS_FEATURE(glibcName, gccName) (__builtin_cpu_init(), __builtin_cpu_supports(gccName))
#endif

#include <cmath>

#include "driver/result_files.h"
#include "driver/split_rounding.h"
#include "driver/steps.h"
#include "driver/tables.h"
#include "driver/vector_level.h"
#include "textio/failure_report.h"
#include "textio/run_end.h"

namespace driver {
namespace {

// The covariance sums run side by side in vector registers where the machine
// has AVX2 or AVX-512 (chosen once, when the program starts); each lane does
// the IEEE double operations of the scalar form, so all give the same bits.
// The features are those the C library recorded when the process started
// (usable by this process, not only present): asking the processor again
// costs tens of microseconds on a virtual machine.
VectorLevel widestLevel() {
  if (VORLAN4_HAS_FEATURE(AVX512F, "avx512f")) return VectorLevel::Avx512;
  if (VORLAN4_HAS_FEATURE(AVX2, "avx2")) return VectorLevel::Avx2;
  return VectorLevel::Scalar;
}
VectorLevel levelInUse = widestLevel();

constexpr int m = LeadCount;
constexpr int Quads = m / 4;  // the leads in groups of four
static_assert(m % 4 == 0);

// Records whose differences from the means are held at a time (15 KiB: the
// table stays in the first-level cache, and a run touches few pages for it).
constexpr int ChunkRecords = 32;
// leads(j, r) - means(j) in double, lead fastest, for the records of a chunk.
// The same difference enters every element of row j and column j; forming it
// once gives the value that forming it again would give.
alignas(64) double differences[ChunkRecords * m];
// The running sums c of all 60 x 60 elements, (k, l) at [(k-1)*60 + (l-1)]:
// single precision, as each is rounded after every addition.
alignas(64) float sums[m * m];

// The sum over the records of every lead, one lead after the other, for
// machines without AVX2: with Squares, of the squared differences from
// `centres`. (The leads side by side in plain loops are left to the
// compiler's vectoriser no more: g++ 12 at -O3 with AVX-512 enabled gives a
// last lead whose squared sum is one unit in the last place off, which the
// bit-for-bit tests of a -march=native build showed.)
template <bool Squares>
void leadSumsScalar(const float* leads, const float* centres, int n, float* out) {
  for (int j = 0; j < m; ++j) {
    float s = 0.0f;
    for (int r = 0; r < n; ++r) {
      double term = leads[r * m + j];
      if (Squares) {
        term -= centres[j];
        term *= term;
      }
      s = static_cast<float>(static_cast<double>(s) + term);
    }
    out[j] = s;
  }
}

// The same sums with the leads side by side in fifteen AVX2 registers of
// four: each lane is one lead's sum over the records in ascending order;
// with Squares, of the squared differences from `centres`.
template <bool Squares>
[[gnu::target("avx2")]] void leadSumsAvx2(const float* leads, const float* centres, int n, float* out) {
  constexpr int Groups = m / 4;
  __m256d sum[Groups], centre[Groups];
  for (int g = 0; g < Groups; ++g) {
    sum[g] = _mm256_setzero_pd();
    centre[g] = Squares ? _mm256_cvtps_pd(_mm_loadu_ps(centres + 4 * g)) : _mm256_setzero_pd();
  }
  for (int r = 0; r < n; ++r) {
    for (int g = 0; g < Groups; ++g) {
      __m256d term = _mm256_cvtps_pd(_mm_loadu_ps(leads + r * m + 4 * g));
      if (Squares) {
        term = _mm256_sub_pd(term, centre[g]);
        term = _mm256_mul_pd(term, term);
      }
      sum[g] = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_add_pd(sum[g], term)));
    }
  }
  for (int g = 0; g < Groups; ++g) _mm_storeu_ps(out + 4 * g, _mm256_cvtpd_ps(sum[g]));
}

void formDifferences(const float* leads, const float* means, int rows) {
  for (int r = 0; r < rows; ++r)
    for (int j = 0; j < m; ++j)
      differences[r * m + j] = static_cast<double>(leads[r * m + j]) - means[j];
}

// The same differences eight leads to a register (the last four in one of
// four), the means widened once.
[[gnu::target("avx512f")]] void formDifferencesAvx512(const float* leads, const float* means, int rows) {
  constexpr int Wide = m / 8;  // 7, and 4 leads beyond
  static_assert(m == 8 * Wide + 4);
  __m512d mean[Wide];
  for (int w = 0; w < Wide; ++w) mean[w] = widen8(_mm256_loadu_ps(means + 8 * w));
  const __m256d mean4 = _mm256_cvtps_pd(_mm_loadu_ps(means + 8 * Wide));
  for (int r = 0; r < rows; ++r) {
    const float* record = leads + r * m;
    double* out = differences + r * m;
    for (int w = 0; w < Wide; ++w)
      _mm512_storeu_pd(out + 8 * w, _mm512_sub_pd(widen8(_mm256_loadu_ps(record + 8 * w)), mean[w]));
    _mm256_storeu_pd(out + 8 * Wide, _mm256_sub_pd(_mm256_cvtps_pd(_mm_loadu_ps(record + 8 * Wide)), mean4));
  }
}

// Adds the records of the chunk to the sums of rows k0..k0+3 and the columns
// of Width groups of four from l0: every sum takes the records in ascending
// order, one rounded addition of one double product each, as in the plain sum;
// only the 4 x 4 Width sums are carried together, widened to double between
// the additions (exact) and rounded to float after each.
template <int Width>
[[gnu::always_inline, gnu::target("avx2")]] inline void accumulateTileAvx2(int rows, int k0, int l0) {
  __m256d c[4][Width];
  for (int i = 0; i < 4; ++i)
    for (int w = 0; w < Width; ++w)
      c[i][w] = _mm256_cvtps_pd(_mm_loadu_ps(&sums[(k0 + i) * m + l0 + 4 * w]));
  for (int r = 0; r < rows; ++r) {
    const double* d = &differences[r * m];
    __m256d dl[Width];
    for (int w = 0; w < Width; ++w) dl[w] = _mm256_loadu_pd(d + l0 + 4 * w);
    for (int i = 0; i < 4; ++i) {
      const __m256d dk = _mm256_broadcast_sd(d + k0 + i);
      for (int w = 0; w < Width; ++w)
        c[i][w] = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_add_pd(c[i][w], _mm256_mul_pd(dk, dl[w]))));
    }
  }
  for (int i = 0; i < 4; ++i)
    for (int w = 0; w < Width; ++w)
      _mm_storeu_ps(&sums[(k0 + i) * m + l0 + 4 * w], _mm256_cvtpd_ps(c[i][w]));
}

// The sums on and above the diagonal (l >= k, in whole tiles of four rows);
// the product for (l, k) is the product for (k, l) with its operands swapped,
// which IEEE multiplication rounds to the same double, so the sums below the
// diagonal would come out the same and are copied at the end instead.
[[gnu::target("avx2")]] void accumulateChunkAvx2(int rows) {
  for (int kq = 0; kq < Quads; ++kq) {
    int lq = kq;
    for (; lq + 2 <= Quads; lq += 2) accumulateTileAvx2<2>(rows, 4 * kq, 4 * lq);
    if (lq < Quads) accumulateTileAvx2<1>(rows, 4 * kq, 4 * lq);
  }
}

// The same tiles with eight columns to a register: Wide groups of eight and
// Narrow (0 or 1) groups of four columns from l0, carried in registers while
// the records of the chunk go by.
template <int Wide, int Narrow, bool Split>
struct TileAvx512 {
  int k0, l0;
  __m512d c[4][Wide ? Wide : 1];
  __m256d c4[4];

  [[gnu::always_inline, gnu::target("avx512f")]] inline void load() {
    for (int i = 0; i < 4; ++i) {
      for (int w = 0; w < Wide; ++w)
        c[i][w] = widen8(_mm256_loadu_ps(&sums[(k0 + i) * m + l0 + 8 * w]));
      if (Narrow) c4[i] = _mm256_cvtps_pd(_mm_loadu_ps(&sums[(k0 + i) * m + l0 + 8 * Wide]));
    }
  }
  // One record's terms, d its differences.
  [[gnu::always_inline, gnu::target("avx512f")]] inline void add(const double* d) {
    __m512d dl[Wide ? Wide : 1];
    for (int w = 0; w < Wide; ++w) dl[w] = _mm512_loadu_pd(d + l0 + 8 * w);
    const __m256d dl4 = Narrow ? _mm256_loadu_pd(d + l0 + 8 * Wide) : _mm256_setzero_pd();
    for (int i = 0; i < 4; ++i) {
      const __m512d dk = _mm512_set1_pd(d[k0 + i]);
      for (int w = 0; w < Wide; ++w)
        c[i][w] = rounded<Split>(_mm512_add_pd(c[i][w], _mm512_mul_pd(dk, dl[w])));
      if (Narrow) {
        const __m256d dk4 = _mm256_broadcast_sd(d + k0 + i);
        c4[i] = rounded<Split>(_mm256_add_pd(c4[i], _mm256_mul_pd(dk4, dl4)));
      }
    }
  }
  [[gnu::always_inline, gnu::target("avx512f")]] inline void store() const {
    for (int i = 0; i < 4; ++i) {
      for (int w = 0; w < Wide; ++w)
        _mm256_storeu_ps(&sums[(k0 + i) * m + l0 + 8 * w], narrow8(c[i][w]));
      if (Narrow) _mm_storeu_ps(&sums[(k0 + i) * m + l0 + 8 * Wide], _mm256_cvtpd_ps(c4[i]));
    }
  }
};

template <int Wide, int Narrow, bool Split>
[[gnu::always_inline, gnu::target("avx512f")]] inline void accumulateTileAvx512(int rows, int k0, int l0) {
  TileAvx512<Wide, Narrow, Split> tile{k0, l0, {}, {}};
  tile.load();
  for (int r = 0; r < rows; ++r) tile.add(&differences[r * m]);
  tile.store();
}

// Two small tiles side by side. A tile of four or eight chains waits on the
// latency of its roundings; together with another its chains overlap. Each
// sum still takes the records in ascending order.
template <int WideA, int NarrowA, int WideB, int NarrowB, bool Split>
[[gnu::always_inline, gnu::target("avx512f")]] inline void accumulateTilePairAvx512(int rows, int k0a, int l0a,
                                                                                   int k0b, int l0b) {
  TileAvx512<WideA, NarrowA, Split> a{k0a, l0a, {}, {}};
  TileAvx512<WideB, NarrowB, Split> b{k0b, l0b, {}, {}};
  a.load();
  b.load();
  for (int r = 0; r < rows; ++r) {
    a.add(&differences[r * m]);
    b.add(&differences[r * m]);
  }
  a.store();
  b.store();
}

// The sums on and above the diagonal as in the AVX2 form, 24 columns to a
// tile. What is left of each row of tiles (the last 4 to 20 columns) is
// taken in pairs of leftovers where two are small: the leftover of rows
// 4 kq.. is 60 - 4 kq columns modulo 24.
template <bool Split>
[[gnu::target("avx512f")]] void accumulateChunkAvx512(int rows) {
  constexpr int Tile = 24;
  for (int kq = 0; kq < Quads; ++kq) {
    for (int l0 = 4 * kq; m - l0 >= Tile; l0 += Tile) accumulateTileAvx512<3, 0, Split>(rows, 4 * kq, l0);
  }
  // The leftover of row kq starts at column m - leftover(kq).
  auto k = [](int kq) { return 4 * kq; };
  auto l = [](int kq) { return m - (m - 4 * kq) % Tile; };
  static_assert(m == 60 && Quads == 15, "the pairing below is worked out for 60 leads");
  // Leftover widths by kq: 12 8 4 0 20 16 12 8 4 0 20 16 12 8 4.
  accumulateTilePairAvx512<1, 1, 0, 1, Split>(rows, k(0), l(0), k(14), l(14));   // 12 + 4
  accumulateTilePairAvx512<1, 1, 1, 0, Split>(rows, k(6), l(6), k(1), l(1));     // 12 + 8
  accumulateTilePairAvx512<1, 1, 1, 0, Split>(rows, k(12), l(12), k(7), l(7));   // 12 + 8
  accumulateTilePairAvx512<2, 0, 0, 1, Split>(rows, k(5), l(5), k(2), l(2));     // 16 + 4
  accumulateTilePairAvx512<2, 0, 0, 1, Split>(rows, k(11), l(11), k(8), l(8));   // 16 + 4
  accumulateTileAvx512<2, 1, Split>(rows, k(4), l(4));                           // 20
  accumulateTileAvx512<2, 1, Split>(rows, k(10), l(10));                         // 20
  accumulateTileAvx512<1, 0, Split>(rows, k(13), l(13));                         // 8
}

// The sums of the lead moments with the 60 leads in the lanes, seven
// registers of eight and one of four: each lane is one lead's sum over the
// records in ascending order. With Squares, the terms are the squared
// differences from `centres` instead of the leads themselves. Each sum is a
// chain of 500 dependent steps with only eight chains beside it, so it waits
// on the latency of its roundings, where conversion is no slower than
// splitting.
template <bool Squares>
[[gnu::target("avx512f")]] void leadSumsAvx512(const float* leads, const float* centres, int n, float* out) {
  constexpr int Wide = m / 8;  // 7
  static_assert(m == 8 * Wide + 4);
  __m512d sum[Wide], centre[Wide];
  __m256d sum4 = _mm256_setzero_pd(), centre4 = _mm256_setzero_pd();
  for (int w = 0; w < Wide; ++w) {
    sum[w] = _mm512_setzero_pd();
    centre[w] = Squares ? widen8(_mm256_loadu_ps(centres + 8 * w)) : _mm512_setzero_pd();
  }
  if (Squares) centre4 = _mm256_cvtps_pd(_mm_loadu_ps(centres + 8 * Wide));
  for (int r = 0; r < n; ++r) {
    const float* record = leads + r * m;
    for (int w = 0; w < Wide; ++w) {
      __m512d term = widen8(_mm256_loadu_ps(record + 8 * w));
      if (Squares) {
        term = _mm512_sub_pd(term, centre[w]);
        term = _mm512_mul_pd(term, term);
      }
      sum[w] = rounded<false>(_mm512_add_pd(sum[w], term));
    }
    __m256d term4 = _mm256_cvtps_pd(_mm_loadu_ps(record + 8 * Wide));
    if (Squares) {
      term4 = _mm256_sub_pd(term4, centre4);
      term4 = _mm256_mul_pd(term4, term4);
    }
    sum4 = rounded<false>(_mm256_add_pd(sum4, term4));
  }
  for (int w = 0; w < Wide; ++w) _mm256_storeu_ps(out + 8 * w, narrow8(sum[w]));
  _mm_storeu_ps(out + 8 * Wide, _mm256_cvtpd_ps(sum4));
}

// The lead sums on the widest instruction set in use.
template <bool Squares>
void leadSums(const float* leads, const float* centres, int n, float* out) {
  switch (levelInUse) {
    case VectorLevel::Avx512: leadSumsAvx512<Squares>(leads, centres, n, out); break;
    case VectorLevel::Avx2: leadSumsAvx2<Squares>(leads, centres, n, out); break;
    case VectorLevel::Scalar: leadSumsScalar<Squares>(leads, centres, n, out); break;
  }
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

// The same sums one at a time, for machines without AVX2.
void accumulateChunkScalar(int rows) {
  for (int k = 0; k < m; ++k) {
    for (int l = k; l < m; ++l) {
      float c = sums[k * m + l];
      for (int r = 0; r < rows; ++r)
        c = static_cast<float>(c + differences[r * m + k] * differences[r * m + l]);
      sums[k * m + l] = c;
    }
  }
}

// The covariances, each sum on and above the diagonal divided by the record
// count in double and rounded once, eight to a register along a row of the
// sums, then copied to its mirror place.
[[gnu::target("avx512f")]] void dividedSumsAvx512(float* covariance, int n) {
  const __m512d count = _mm512_set1_pd(n);
  for (int k = 0; k < m; ++k) {
    int l = k;
    for (; l + 8 <= m; l += 8)
      _mm256_storeu_ps(&covariance[k * m + l],
                       narrow8(_mm512_div_pd(widen8(_mm256_loadu_ps(&sums[k * m + l])), count)));
    for (; l < m; ++l) covariance[k * m + l] = static_cast<float>(static_cast<double>(sums[k * m + l]) / n);
  }
  for (int k = 0; k < m; ++k)
    for (int l = k + 1; l < m; ++l) covariance[l * m + k] = covariance[k * m + l];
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
  const bool split = levelInUse == VectorLevel::Avx512 && covarianceMaySplit(leads, means, n);
  for (float& c : sums) c = 0.0f;
  for (int first = 0; first < n; first += ChunkRecords) {
    const int rows = n - first < ChunkRecords ? n - first : ChunkRecords;
    if (levelInUse == VectorLevel::Avx512)
      formDifferencesAvx512(leads + first * m, means, rows);
    else
      formDifferences(leads + first * m, means, rows);
    switch (levelInUse) {
      case VectorLevel::Avx512:
        if (split)
          accumulateChunkAvx512<true>(rows);
        else
          accumulateChunkAvx512<false>(rows);
        break;
      case VectorLevel::Avx2: accumulateChunkAvx2(rows); break;
      case VectorLevel::Scalar: accumulateChunkScalar(rows); break;
    }
  }
  if (levelInUse == VectorLevel::Avx512) {
    dividedSumsAvx512(covariance, n);
    return;
  }
  for (int k = 0; k < m; ++k) {
    for (int l = k; l < m; ++l) {
      const float c = static_cast<float>(static_cast<double>(sums[k * m + l]) / n);
      covariance[l * m + k] = c;
      covariance[k * m + l] = c;
    }
  }
}

VectorLevel machineVectorLevel() { return widestLevel(); }

VectorLevel vectorLevel() { return levelInUse; }

VectorLevel useVectorLevel(VectorLevel level) {
  levelInUse = level > widestLevel() ? widestLevel() : level;
  return levelInUse;
}

int runVorlan4(const ResultRequest& results) {
  clearTables();
  try {
    askForMapFile();
    readMapFile(true);
    buildLeadMatrix();
    centreLeads();
    CR(tables.LeadMatrix, tables.LeadMeans, tables.LeadDeviations, tables.CovarianceMatrix,
       tables.RecordCount);
    decomposeAndReport();
    computeScoreRatios();
    writeScoreFile();
    writeResultFiles(tables, results);
    textio::endRun();
  } catch (const textio::RunEnded& end) {
    return end.exitStatus;
  }
}

}  // namespace driver
