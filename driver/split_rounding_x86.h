// The exponent range of a float table sixteen values at a time, with
// AVX-512 (driver/split_rounding.h); x86-64 builds only.
#pragma once

namespace driver {

struct ExponentRange;
ExponentRange exponentRangeAvx512(const float* values, int count);

}  // namespace driver
