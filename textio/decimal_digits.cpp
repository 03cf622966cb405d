// Exact decimal rounding of a float's binary value in integer arithmetic.
//
// A float is M x 2^E with M below 2^24. Its first `count` digits are the
// integer nearest to M x 2^E x 10^s, for s = count - 1 - k where 10^k is the
// power of ten at or below the value. For s >= 0 that is (M x 5^s) x 2^(E+s),
// a product and a shift; for s < 0 it is M x 2^(E-t) / 5^t with t = -s, a
// division. Both are exact in 128-bit integers while 5^|s| fits in 64 bits,
// which covers magnitudes from about 10^-21 to 10^27 (every value the report
// prints in practice); the rest go to printf, which gives the same digits.
#include "textio/decimal_digits.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace textio {
namespace {

__extension__ typedef unsigned __int128 Wide;

constexpr int LargestPowerOfFive = 27;  // 5^27 < 2^63

constexpr std::uint64_t powerOfFive(int n) {
  std::uint64_t p = 1;
  for (int i = 0; i < n; ++i) p *= 5;
  return p;
}

constexpr std::uint64_t powerOfTen(int n) {
  std::uint64_t p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

// The value M x 2^E x 10^s rounded to the nearest integer, ties to even;
// false where the exact arithmetic would not fit.
bool scaledNearest(std::uint64_t M, int E, int s, std::uint64_t& nearest) {
  if (s > LargestPowerOfFive || -s > LargestPowerOfFive) return false;
  // value = numerator / denominator, both below 2^127
  Wide numerator = M;
  Wide denominator = 1;
  int shift = E;
  if (s >= 0) {
    numerator *= powerOfFive(s);
    shift += s;
  } else {
    denominator = powerOfFive(-s);
    shift += s;
  }
  // 5^27 < 2^63 and M < 2^53: both parts stay below 2^127.
  if (shift > 36 || shift < (s >= 0 ? -126 : -60)) return false;
  if (shift >= 0)
    numerator <<= shift;
  else
    denominator <<= -shift;
  Wide quotient, twice;
  if (s >= 0) {
    // The denominator is a power of two: the quotient and the remainder are
    // a shift and a mask, with no long division.
    quotient = numerator >> (shift < 0 ? -shift : 0);
    twice = (numerator & (denominator - 1)) * 2;
  } else {
    quotient = numerator / denominator;
    twice = (numerator - quotient * denominator) * 2;
  }
  if (twice > denominator || (twice == denominator && (quotient & 1) != 0)) ++quotient;
  if (quotient >= (Wide{1} << 63)) return false;
  nearest = static_cast<std::uint64_t>(quotient);
  return true;
}

void digitsByPrintf(double magnitude, int count, char* digits, int& exponent) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*e", count - 1, magnitude);  // d.ddde±XX
  digits[0] = text[0];
  const char* at = text + (count > 1 ? 2 : 1);
  std::memcpy(digits + 1, at, static_cast<std::size_t>(count - 1));
  exponent = std::atoi(at + (count - 1) + 1);
}

}  // namespace

void decimalDigits(double magnitude, int count, char* digits, int& exponent) {
  std::uint64_t bits;
  std::memcpy(&bits, &magnitude, sizeof bits);
  const int field = static_cast<int>((bits >> 52) & 0x7FF);
  if (field == 0 || field == 0x7FF || count < 1 || count > 17) {
    digitsByPrintf(magnitude, count, digits, exponent);
    return;
  }
  std::uint64_t M = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  int E = field - 1075;
  const int zeros = __builtin_ctzll(M);
  M >>= zeros;
  E += zeros;

  // 10^k at or below the value, estimated from the binary exponent: the
  // value lies in [2^b, 2^(b+1)) with b = E + bit length of M - 1, and
  // floor(b log10 2) is k or k - 1; the loop below corrects the estimate.
  const int b = E + (63 - __builtin_clzll(M));
  int k = static_cast<int>(std::floor(b * 0.30102999566398120));
  const std::uint64_t lowest = powerOfTen(count - 1), limit = powerOfTen(count);
  std::uint64_t nearest = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (!scaledNearest(M, E, count - 1 - k, nearest)) break;
    if (nearest >= limit) {
      ++k;
      continue;
    }
    if (nearest < lowest) {
      --k;
      continue;
    }
    for (int i = count - 1; i >= 0; --i) {
      digits[i] = static_cast<char>('0' + nearest % 10);
      nearest /= 10;
    }
    exponent = k;
    return;
  }
  digitsByPrintf(magnitude, count, digits, exponent);
}

}  // namespace textio
