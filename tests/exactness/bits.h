// Bit-for-bit comparison of float tables, naming the first element that
// differs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace exactness {

// Compares float tables by their bit patterns and supplies repeatable test numbers. The comparison
// checks the whole block at once and searches element by element only after a mismatch, to name
// the first differing index with both values in decimal and hex. The generator's output depends
// only on its seed and the number of draws so far, so a failing case can be replayed.
inline std::uint32_t bitsOf(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

inline testing::AssertionResult sameBits(const char* what, const float* fast, const float* reference,
                                         int count) {
  // Comparing bytes makes NaNs with equal bits match and keeps 0.0 distinct from -0.0, neither of
  // which == would do.
  if (std::memcmp(fast, reference, sizeof(float) * static_cast<std::size_t>(count)) == 0)
    return testing::AssertionSuccess();
  for (int i = 0; i < count; ++i) {
    if (bitsOf(fast[i]) != bitsOf(reference[i]))
      return testing::AssertionFailure()
             << what << "[" << i << "]: fast " << fast[i] << " (0x" << std::hex << bitsOf(fast[i])
             << "), reference " << reference[i] << " (0x" << bitsOf(reference[i]) << ")";
  }
  return testing::AssertionFailure();
}

// A deterministic generator of test values (splitmix64).
class Numbers {
 public:
  explicit Numbers(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    // The unsigned addition wraps modulo 2^64; the steps below mix a copy, so the state itself
    // advances only by this constant.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [low, high].
  long integer(long low, long high) {
    // Both ends are included: for 3 and 5 the remainder modulo 3 is 0 to 2, giving 3 to 5. high
    // must not be below low, since high = low - 1 would divide by zero.
    return low + static_cast<long>(next() % static_cast<std::uint64_t>(high - low + 1));
  }
  // Uniform in [-1, 1).
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-52 - 1.0; }

 private:
  std::uint64_t state_;
};

}  // namespace exactness
