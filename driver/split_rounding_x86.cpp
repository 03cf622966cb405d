// The exponent range of a float table with AVX2 and AVX-512.
#include "arith/exact_arithmetic.h"  // first: it governs how the rest compiles

#include "driver/split_rounding_x86.h"

#include <immintrin.h>

#include "driver/split_rounding.h"

namespace driver {

// The kernels, compiled for their instruction sets; the entry points below
// (declared without the instruction set, which the callers do not have) call them.
namespace x86 {

[[gnu::target("avx512f")]] ExponentRange exponentRangeAvx512(const float* values, int count) {
  // The all-lanes masked forms are the same instructions; the unmasked
  // intrinsics of g++ 12 read an uninitialised register and draw a warning.
  constexpr __mmask16 AllLanes = 0xFFFF;
  const __m512i magnitudeBits = _mm512_set1_epi32(0x7FFFFFFF), one = _mm512_set1_epi32(1);
  __m512i smallest = _mm512_set1_epi32(-1), largest = _mm512_setzero_si512();
  int i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m512i magnitude = _mm512_and_si512(_mm512_loadu_si512(values + i), magnitudeBits);
    smallest = _mm512_maskz_min_epu32(AllLanes, smallest, _mm512_sub_epi32(magnitude, one));
    largest = _mm512_maskz_max_epu32(AllLanes, largest, magnitude);
  }
  alignas(64) std::uint32_t lanesSmallest[16], lanesLargest[16];
  _mm512_store_si512(lanesSmallest, smallest);
  _mm512_store_si512(lanesLargest, largest);
  std::uint32_t smallestLess1 = 0xFFFFFFFFu, greatest = 0;
  for (int lane = 0; lane < 16; ++lane) {
    smallestLess1 = lanesSmallest[lane] < smallestLess1 ? lanesSmallest[lane] : smallestLess1;
    greatest = lanesLargest[lane] > greatest ? lanesLargest[lane] : greatest;
  }
  reduceMagnitudes(values, i, count, smallestLess1, greatest);
  return rangeOfMagnitudes(smallestLess1, greatest);
}

// Eight values at a time with AVX2.
[[gnu::target("avx2")]] ExponentRange exponentRangeAvx2(const float* values, int count) {
  const __m256i magnitudeBits = _mm256_set1_epi32(0x7FFFFFFF), one = _mm256_set1_epi32(1);
  __m256i smallest = _mm256_set1_epi32(-1), largest = _mm256_setzero_si256();
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i magnitude =
        _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + i)), magnitudeBits);
    smallest = _mm256_min_epu32(smallest, _mm256_sub_epi32(magnitude, one));
    largest = _mm256_max_epu32(largest, magnitude);
  }
  alignas(32) std::uint32_t lanesSmallest[8], lanesLargest[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanesSmallest), smallest);
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanesLargest), largest);
  std::uint32_t smallestLess1 = 0xFFFFFFFFu, greatest = 0;
  for (int lane = 0; lane < 8; ++lane) {
    smallestLess1 = lanesSmallest[lane] < smallestLess1 ? lanesSmallest[lane] : smallestLess1;
    greatest = lanesLargest[lane] > greatest ? lanesLargest[lane] : greatest;
  }
  reduceMagnitudes(values, i, count, smallestLess1, greatest);
  return rangeOfMagnitudes(smallestLess1, greatest);
}

}  // namespace x86

ExponentRange exponentRangeAvx2(const float* values, int count) { return x86::exponentRangeAvx2(values, count); }
ExponentRange exponentRangeAvx512(const float* values, int count) {
  return x86::exponentRangeAvx512(values, count);
}

}  // namespace driver
