// The vector forms of the rounding of sums (driver/split_rounding.h), and
// the widening and narrowing of eight values, for
// the x86-64 kernels of the driver; included by them alone.
#pragma once

#include <immintrin.h>

#include "driver/split_rounding.h"

namespace driver {

// x rounded to single precision, as a double, for the cases allowed above.
[[gnu::always_inline, gnu::target("avx512f")]] inline __m512d roundedBySplit(__m512d x) {
  const __m512d t = _mm512_mul_pd(x, _mm512_set1_pd(536870913.0));  // 2^29 + 1
  return _mm512_sub_pd(t, _mm512_sub_pd(t, x));
}
[[gnu::always_inline, gnu::target("avx2")]] inline __m256d roundedBySplit(__m256d x) {
  const __m256d t = _mm256_mul_pd(x, _mm256_set1_pd(536870913.0));
  return _mm256_sub_pd(t, _mm256_sub_pd(t, x));
}

// Eight floats widened, and eight doubles rounded to float. The all-lanes
// masked forms are the same instructions; the unmasked intrinsics of g++ 12
// read an uninitialised register value and draw a warning.
[[gnu::always_inline, gnu::target("avx512f")]] inline __m512d widen8(__m256 x) {
  return _mm512_maskz_cvtps_pd(static_cast<__mmask8>(0xFF), x);
}
[[gnu::always_inline, gnu::target("avx512f")]] inline __m256 narrow8(__m512d x) {
  return _mm512_maskz_cvtpd_ps(static_cast<__mmask8>(0xFF), x);
}

// A sum rounded to float and widened again: by conversion, or by splitting
// where the operands allow it (Split); both give the same bits.
template <bool Split>
[[gnu::always_inline, gnu::target("avx512f")]] inline __m512d rounded(__m512d x) {
  if constexpr (Split) return roundedBySplit(x);
  return widen8(narrow8(x));
}
template <bool Split>
[[gnu::always_inline, gnu::target("avx2")]] inline __m256d rounded(__m256d x) {
  if constexpr (Split) return roundedBySplit(x);
  return _mm256_cvtps_pd(_mm256_cvtpd_ps(x));
}

}  // namespace driver
