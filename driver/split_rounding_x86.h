// The exponent range of a float table eight values at a time with AVX2 and
// sixteen with AVX-512 (driver/split_rounding.h); x86-64 builds only.
#pragma once

namespace driver {

struct ExponentRange;
ExponentRange exponentRangeAvx2(const float* values, int count);
ExponentRange exponentRangeAvx512(const float* values, int count);

}  // namespace driver
