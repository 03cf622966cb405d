// The decimal digits of float values against printf's "%.*e", which rounds
// the exact binary value: every exponent, random significands, and values
// whose discarded part is exactly one half.
#include "textio/decimal_digits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string viaDigits(float value, int count) {
  char digits[17];
  int exponent = 0;
  textio::decimalDigits(std::fabs(static_cast<double>(value)), count, digits, exponent);
  return std::string(digits, static_cast<std::size_t>(count)) + " " + std::to_string(exponent);
}

std::string viaPrintf(float value, int count) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*e", count - 1, std::fabs(static_cast<double>(value)));
  std::string digits(1, text[0]);
  const char* at = text + (count > 1 ? 2 : 1);
  digits.append(at, static_cast<std::size_t>(count - 1));
  return digits + " " + std::to_string(std::atoi(at + count));
}

TEST(DecimalDigits, MatchPrintfOnTheExactBinaryValue) {
  std::vector<float> values = {1.0f, 0.1f, 9.9999995f, 9.999999f, 99999995.0f, 1e-21f, 1e27f,
                               3.4028235e38f, 1.17549435e-38f, 1.4e-45f, 0.0312500f, 1234567.5f,
                               1234568.5f, 1234567.25f, 9999999.5f, 1e7f};
  // Exact halves at the 7th and 8th digit: n + 1/2 and n + 1/4 for 7-digit n,
  // also scaled by powers of two, which keeps the halves exact.
  for (std::uint32_t n = 1000000; n < 9999999; n += 77773)
    for (float part : {0.25f, 0.5f, 0.75f})
      for (int scale : {0, -3, -10, 2})
        values.push_back(std::ldexp(static_cast<float>(n) + part, scale));
  std::uint64_t state = 12345;
  for (int i = 0; i < 400000; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    auto bits = static_cast<std::uint32_t>(state >> 33);
    bits &= 0x7FFFFFFFu;
    if ((bits >> 23) == 0xFF) continue;  // not finite
    float f;
    std::memcpy(&f, &bits, sizeof f);
    if (f != 0.0f) values.push_back(f);
  }
  for (const float value : values) {
    for (const int count : {1, 7, 8, 9}) {
      ASSERT_EQ(viaDigits(value, count), viaPrintf(value, count)) << value << ", " << count << " digits";
    }
  }
}

}  // namespace
