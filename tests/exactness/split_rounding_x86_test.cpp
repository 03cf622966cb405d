// Rounding by splitting in the vector registers of the x86-64 kernels
// against rounding by conversion, value by value.
#include <gtest/gtest.h>
#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "driver/vector_rounding_x86.h"
#include "exactness/bits.h"
#include "isa/instruction_set.h"

namespace {

using exactness::Numbers;

double fromBits(std::uint64_t bits) {
  double x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}
std::uint64_t bitsOf(double x) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

[[gnu::target("avx512f")]] void splitEightAvx512(const double* in, double* out) {
  _mm512_storeu_pd(out, driver::roundedBySplit(_mm512_loadu_pd(in)));
}
[[gnu::target("avx2")]] void splitEightAvx2(const double* in, double* out) {
  _mm256_storeu_pd(out, driver::roundedBySplit(_mm256_loadu_pd(in)));
  _mm256_storeu_pd(out + 4, driver::roundedBySplit(_mm256_loadu_pd(in + 4)));
}

// Doubles in the normal float range with every kind of discarded low part
// (exact ties with an even and an odd last kept bit, just below and just
// above a tie, random), zeros of both signs, and multiples of 2^-149 below
// the normal range: splitting gives what conversion gives. An overflowing
// value and a subnormal that is not such a multiple show why the guards are
// needed: there the two differ.
TEST(SplitRounding, AgreesWithConversionInsideTheGuardedRange) {
  const isa::Level widest = isa::machineLevel();
  if (widest == isa::Level::Plain) GTEST_SKIP() << "no AVX2 on this machine";
  // Eight lanes with AVX-512, else four with AVX2: the same splitting.
  void (*const splitEight)(const double*, double*) = widest == isa::Level::Avx512 ? splitEightAvx512 : splitEightAvx2;
  Numbers numbers(29);
  std::vector<double> values = {0.0, -0.0, 0x1.0p-149, -0x1.8p-140, 0x1.fffffcp-127, 0x1.0p-126,
                                0x1.fffffep127};
  const std::uint64_t lowParts[] = {0x10000000, 0x0FFFFFFF, 0x10000001, 0x00000001, 0x1FFFFFFF};
  for (int i = 0; i < 200000; ++i) {
    const std::uint64_t exponent = 1023 - 126 + numbers.next() % 253;  // 2^-126 to 2^126
    std::uint64_t bits = (numbers.next() & 0x800FFFFFFFFFFFFFull) | (exponent << 52);
    if (i % 6 < 5) bits = (bits & ~0x1FFFFFFFull) | lowParts[i % 6];
    values.push_back(fromBits(bits));
  }
  while (values.size() % 8 != 0) values.push_back(1.0);
  std::vector<double> split(values.size());
  for (std::size_t i = 0; i < values.size(); i += 8) splitEight(&values[i], &split[i]);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double converted = static_cast<double>(static_cast<float>(values[i]));
    ASSERT_EQ(bitsOf(split[i]), bitsOf(converted)) << std::hexfloat << values[i];
  }

  alignas(64) double outside[8] = {0x1.ffffffp127, 0x1.8p-149, 0x1.000002p-130, 1, 1, 1, 1, 1};
  double result[8];
  splitEight(outside, result);
  for (int i = 0; i < 3; ++i)
    EXPECT_NE(bitsOf(result[i]), bitsOf(static_cast<double>(static_cast<float>(outside[i]))))
        << std::hexfloat << outside[i];
}

}  // namespace
