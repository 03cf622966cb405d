// Rounding a sum to single precision while it stays in a double register.
//
// A running sum of the analysis is a double addition followed by a rounding
// to single precision. Converting to float and back takes two conversions,
// and on the machines the program runs on these share the execution ports of
// the addition, so they bound the sums. Veltkamp's splitting gives the same
// rounding with a multiplication and two subtractions:
//
//   t = x * (2^29 + 1),  hi = t - (t - x)
//
// In binary double arithmetic with rounding to nearest, ties to even, hi is x
// rounded to 53 - 29 = 24 significant bits, to nearest, ties to even: what a
// conversion to float gives, as long as the result is a normal float. It is
// not for values that overflow the float range (the conversion gives an
// infinity), for infinities and NaNs, or for values below the smallest
// normal float that are not multiples of 2^-149 (the conversion rounds them
// to the subnormal spacing).
//
// A sum may therefore go this way only when its operands rule those cases
// out in advance. Every operand is a multiple of its own unit in the last
// place, and sums, products and roundings of multiples of a power of two G
// stay multiples of G (a rounding result is either exact or a multiple of
// its own, larger, spacing). If G >= 2^-149, every partial sum below the
// normal range is then a multiple of 2^-149 with fewer than 24 significant
// bits, which both roundings leave as it is. The exponent ranges below give
// G and a bound on the magnitudes from the operands alone.
#pragma once

#include <cstdint>
#include <cstring>

#include "driver/split_rounding_x86.h"
#include "isa/instruction_set.h"

namespace driver {

// The biased exponents of the non-zero values of a float table: a value with
// exponent field E has a spacing of 2^(max(E, 1) - 150) and a magnitude below
// 2^(E - 126). A table of zeros gives least = 254, greatest = 0, which every
// bound below accepts. E = 255 marks an infinity or a NaN.
struct ExponentRange {
  int least = 254;
  int greatest = 0;
};

// Reduced over the magnitudes' bit patterns, which order like the magnitudes:
// the smallest non-zero one (zero wraps round to the largest pattern when 1 is
// taken from it) and the largest one; eight or sixteen values at a time where
// the machine has AVX2 or AVX-512.
inline void reduceMagnitudes(const float* values, int from, int count, std::uint32_t& smallestLess1,
                             std::uint32_t& greatest) {
  for (int i = from; i < count; ++i) {
    std::uint32_t bits;
    std::memcpy(&bits, &values[i], sizeof bits);
    const std::uint32_t magnitude = bits & 0x7FFFFFFFu;
    smallestLess1 = magnitude - 1 < smallestLess1 ? magnitude - 1 : smallestLess1;
    greatest = magnitude > greatest ? magnitude : greatest;
  }
}

inline ExponentRange rangeOfMagnitudes(std::uint32_t smallestLess1, std::uint32_t greatest) {
  ExponentRange range;
  if (smallestLess1 != 0xFFFFFFFFu) {
    const int e = static_cast<int>(((smallestLess1 + 1) >> 23) & 0xFFu);
    range.least = e == 0 ? 1 : e;
  }
  range.greatest = static_cast<int>(greatest >> 23);
  return range;
}

// The same reduction eight values at a time in portable vector form, over
// the first count - count % 8 values. The magnitudes are below 2^31, so they
// order as signed integers too; magnitude - 1 with its top bit cleared takes
// zero to 2^31 - 1, above the others, which it leaves as they are.
inline int reduceMagnitudesByEight(const float* values, int count, std::uint32_t& smallestLess1,
                                   std::uint32_t& greatest) {
  using Lanes = std::int32_t __attribute__((vector_size(16)));
  const auto smaller = [](Lanes a, Lanes b) {
    const Lanes less = a < b;
    return (a & less) | (b & ~less);
  };
  const auto larger = [](Lanes a, Lanes b) {
    const Lanes less = a < b;
    return (b & less) | (a & ~less);
  };
  const Lanes none = {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF};
  Lanes least[2] = {none, none};
  Lanes most[2] = {};
  const int whole = count - count % 8;
  for (int i = 0; i < whole; i += 8) {
    for (int h = 0; h < 2; ++h) {
      Lanes bits;
      std::memcpy(&bits, &values[i + 4 * h], sizeof bits);
      const Lanes magnitude = bits & 0x7FFFFFFF;
      least[h] = smaller((magnitude - 1) & 0x7FFFFFFF, least[h]);
      most[h] = larger(magnitude, most[h]);
    }
  }
  for (int l = 0; l < 4; ++l) {
    for (int h = 0; h < 2; ++h) {
      if (least[h][l] != 0x7FFFFFFF && static_cast<std::uint32_t>(least[h][l]) < smallestLess1)
        smallestLess1 = static_cast<std::uint32_t>(least[h][l]);
      if (static_cast<std::uint32_t>(most[h][l]) > greatest) greatest = static_cast<std::uint32_t>(most[h][l]);
    }
  }
  return whole;
}

inline ExponentRange exponentRange(const float* values, int count) {
  if constexpr (isa::X86Kernels) {
    if (isa::level() == isa::Level::Avx512) return exponentRangeAvx512(values, count);
    if (isa::level() == isa::Level::Avx2) return exponentRangeAvx2(values, count);
  }
  std::uint32_t smallestLess1 = 0xFFFFFFFFu, greatest = 0;
  const int from = count > 0 ? reduceMagnitudesByEight(values, count, smallestLess1, greatest) : 0;
  reduceMagnitudes(values, from, count, smallestLess1, greatest);
  return rangeOfMagnitudes(smallestLess1, greatest);
}

inline ExponentRange combined(ExponentRange a, ExponentRange b) {
  return {a.least < b.least ? a.least : b.least, a.greatest > b.greatest ? a.greatest : b.greatest};
}

}  // namespace driver
