// Sums of products in tiles of four by four, in portable vector form, for
// the plain forms of the covariance sums (driver/lead_statistics.cpp) and the
// score sums (driver/score_ratios.cpp).
//
// Both are outer-product sums: element (i, c) of a tile adds b(i) v(c) for
// each of its terms, in the order of the terms, widened to double for the
// addition and rounded to float after it. The sixteen running sums of a tile
// stay in registers, as doubles that hold float values, two to a vector of
// two doubles (what SSE2 and NEON registers hold): each term then costs a
// multiplication, an addition and a rounding for every two sums, and no trip
// through memory. The vectors are GNU vector extensions, which g++ and clang
// compile to the base instructions of x86-64 and aarch64 alike.
#pragma once

#include <cstddef>
#include <cstring>

namespace driver::tile_sums {

using Pair = double __attribute__((vector_size(16)));
using Quad = double __attribute__((vector_size(32)));
using FloatQuad = float __attribute__((vector_size(16)));

// x rounded to float and widened again, by conversion or, where the operands
// allow it (driver/split_rounding.h), by splitting: both give the same bits.
template <bool Split>
[[gnu::always_inline]] inline Pair rounded(Pair x) {
  if constexpr (Split) {
    const Pair t = x * 536870913.0;  // 2^29 + 1
    return t - (t - x);
  } else {
    // Through vectors of four (x twice): g++ 12 widens a vector of two
    // floats lane by lane on aarch64, but four with the vector instructions
    // (and on x86-64 this takes no more instructions than the pair does).
    const Quad twice = {x[0], x[1], x[0], x[1]};
    const Quad back = __builtin_convertvector(__builtin_convertvector(twice, FloatQuad), Quad);
    return __builtin_shufflevector(back, back, 0, 1);
  }
}

// Which sums of a tile are rounded by splitting when splitting is allowed:
// two pairs of the eight. The conversions of both directions share one
// execution port with half of the additions on AMD family 23, so the
// splitting's multiplication and subtractions run beside them; but in the
// two-operand SSE2 form a split takes five instructions where a rounding by
// conversion takes three, and beyond a quarter split the instructions cost
// more than the port saves (timed loops of the score sums there: none split
// 780 us, a quarter 720, half 750, all 810, for 500 records).
constexpr bool splitPair(int i, int g) { return (i + 2 * g) % 4 == 1; }

inline Pair loadPair(const double* p) {
  Pair v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The order of the two factors of a term, as the straightforward loops write
// them: b(i) v(c) (the covariance sums) or v(c) b(i) (the score sums).
enum class Factors { BroadcastFirst, PairFirst };

// sums[i][g] (elements c = 2 g, 2 g + 1 of row i) over terms t = 0 .. count - 1:
// term t of element (i, c) is broadcast[4 t + i] (both lanes one value) times
// pairs[t * stride + c], and the sum is rounded after every addition. With
// LowerLeftUnused, the pairs of rows 2 and 3 in columns 0 and 1 are left as
// they are (the part of a tile on the diagonal of a symmetric result that
// lies wholly below it).
template <bool Split, Factors Order, bool LowerLeftUnused = false>
[[gnu::always_inline]] inline void addTerms(Pair (&sums)[4][2], const Pair* broadcast, const double* pairs,
                                            std::ptrdiff_t stride, int count) {
  Pair s00 = sums[0][0], s01 = sums[0][1], s10 = sums[1][0], s11 = sums[1][1];
  Pair s20 = sums[2][0], s21 = sums[2][1], s30 = sums[3][0], s31 = sums[3][1];
  for (int t = 0; t < count; ++t) {
    const Pair v0 = loadPair(pairs + t * stride);
    const Pair v1 = loadPair(pairs + t * stride + 2);
    const Pair* b = broadcast + 4 * t;
    if constexpr (Order == Factors::BroadcastFirst) {
      s00 = rounded<Split && splitPair(0, 0)>(s00 + b[0] * v0);
      s01 = rounded<Split && splitPair(0, 1)>(s01 + b[0] * v1);
      s10 = rounded<Split && splitPair(1, 0)>(s10 + b[1] * v0);
      s11 = rounded<Split && splitPair(1, 1)>(s11 + b[1] * v1);
      if constexpr (!LowerLeftUnused) s20 = rounded<Split && splitPair(2, 0)>(s20 + b[2] * v0);
      s21 = rounded<Split && splitPair(2, 1)>(s21 + b[2] * v1);
      if constexpr (!LowerLeftUnused) s30 = rounded<Split && splitPair(3, 0)>(s30 + b[3] * v0);
      s31 = rounded<Split && splitPair(3, 1)>(s31 + b[3] * v1);
    } else {
      s00 = rounded<Split && splitPair(0, 0)>(v0 * b[0] + s00);
      s01 = rounded<Split && splitPair(0, 1)>(v1 * b[0] + s01);
      s10 = rounded<Split && splitPair(1, 0)>(v0 * b[1] + s10);
      s11 = rounded<Split && splitPair(1, 1)>(v1 * b[1] + s11);
      s20 = rounded<Split && splitPair(2, 0)>(v0 * b[2] + s20);
      s21 = rounded<Split && splitPair(2, 1)>(v1 * b[2] + s21);
      s30 = rounded<Split && splitPair(3, 0)>(v0 * b[3] + s30);
      s31 = rounded<Split && splitPair(3, 1)>(v1 * b[3] + s31);
    }
  }
  sums[0][0] = s00, sums[0][1] = s01, sums[1][0] = s10, sums[1][1] = s11;
  sums[2][0] = s20, sums[2][1] = s21, sums[3][0] = s30, sums[3][1] = s31;
}

}  // namespace driver::tile_sums
