// The fixed-point and integer fields laid out in place: the digits of the
// exact path, inline so that a caller whose width and number of decimals are
// constants (the score file's records) gets each field without a call and
// with the choices known when compiled. Included by textio/fixed_fields.h.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace textio {
namespace fixed_fields_detail {

// Decimals for which the value scaled by 10^d is exact in double: a float's
// 24 significant bits times 5^d (up to 21 bits for d = 9) fit in 53.
inline constexpr int MostExactDecimals = 9;
inline constexpr double PowersOfTen[MostExactDecimals + 1] = {1e0, 1e1, 1e2, 1e3, 1e4,
                                                       1e5, 1e6, 1e7, 1e8, 1e9};

// The nearest integer to x (0 <= x < 2^53), ties to even: below 2^52 the
// addition of 2^52 rounds away exactly the fraction, as the processor's
// rounding to nearest does; from 2^52 on every double is an integer.
inline double nearestInteger(double x) {
  constexpr double TwoTo52 = 4503599627370496.0;
  return x < TwoTo52 ? (x + TwoTo52) - TwoTo52 : x;
}

// Fields are written straight into place: their length is known first, then
// the blanks go in (with at most two moves in a field of up to SmallField
// characters) and the digits right to left. (Composing them in a buffer and
// copying that out stalls on loads that span the many small stores just made.)
inline constexpr int SmallField = 16;
inline constexpr char Blanks[SmallField + 1] = "                ";
inline constexpr char Asterisks[SmallField + 1] = "****************";

// Copies n bytes (0 <= n <= 16) with at most two overlapping moves of a
// size known when compiled, so that a short field costs no library call.
inline void copyShort(char* to, const char* from, int n) {
  if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else {
    for (int i = 0; i < n; ++i) to[i] = from[i];
  }
}

inline char* putAsterisks(char* at, int width) {
  if (width <= SmallField) {
    copyShort(at, Asterisks, width);
    return at + width;
  }
  return static_cast<char*>(std::memset(at, '*', static_cast<std::size_t>(width))) + width;
}

inline void putBlanks(char* at, int count) {
  if (count <= SmallField)
    copyShort(at, Blanks, count);
  else
    std::memset(at, ' ', static_cast<std::size_t>(count));
}

// "00" to "99": two digits of a number per step, which halves the chain of
// dependent divisions.
inline constexpr char DigitPairs[] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546474849"
    "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";

// The `count` lowest decimal digits of `units` right to left, ending at
// `end`; returns their start. The digits above them are left in `units`.
template <typename Unsigned>
inline char* lowDigitsBefore(char* end, Unsigned& units, int count) {
  for (; count >= 2; count -= 2) {
    const auto pair = static_cast<unsigned>(units % 100);
    units /= 100;
    end -= 2;
    std::memcpy(end, &DigitPairs[2 * pair], 2);
  }
  if (count == 1) {
    *--end = static_cast<char>('0' + units % 10);
    units /= 10;
  }
  return end;
}

// All the digits of `units` (one 0 for zero) right to left, ending at `end`.
template <typename Unsigned>
inline char* digitsBefore(char* end, Unsigned units) {
  while (units >= 100) end = lowDigitsBefore(end, units, 2);
  if (units >= 10) return lowDigitsBefore(end, units, 2);
  *--end = static_cast<char>('0' + units);
  return end;
}

// How many decimal digits `units` has (1 for zero).
inline int digitCount(std::uint64_t units) {
  int count = 1;
  for (std::uint64_t limit = 10; count < 20 && units >= limit; limit *= 10) ++count;
  return count;
}

// units / 10^decimals with `decimals` digits after the point, written right
// to left so that it ends at `end`; without the 0 before the point when
// `dropZero` (the part before the point is then 0).
template <typename Unsigned>
inline char* unitsBefore(char* end, Unsigned units, int decimals, bool dropZero) {
  end = lowDigitsBefore(end, units, decimals);
  *--end = '.';
  return dropZero ? end : digitsBefore(end, units);
}

// A fixed-point field for a value whose `scaled` = |value| x 10^Decimals is
// exact in double and below 2^53: rounded to the nearest integer, ties to
// even, it gives the digits printf's "%#.*f" gives (the exact binary value
// rounded to Decimals places, an exact half going to the even digit). A value that
// rounds to zero has no sign, and the 0 before the point goes first when the
// text is too wide.
template <int Decimals>
inline char* putExactFixed(char* at, float value, double scaled, int width) {
  constexpr auto unit = static_cast<std::uint64_t>(PowersOfTen[Decimals]);
  const auto units = static_cast<std::uint64_t>(nearestInteger(scaled));
  const bool signShown = std::signbit(value) && units != 0;
  int length = (signShown ? 1 : 0) + digitCount(units / unit) + 1 + Decimals;
  const bool dropZero = units < unit && length > width;
  if (dropZero) --length;
  if (length > width) return putAsterisks(at, width);
  putBlanks(at, width - length);
  char* const end = at + width;
  char* from = units <= 0xFFFFFFFFu
                   ? unitsBefore(end, static_cast<std::uint32_t>(units), Decimals, dropZero)
                   : unitsBefore(end, units, Decimals, dropZero);
  if (signShown) from[-1] = '-';
  return end;
}

// A field whose value the exact path does not take: a NaN, an infinity, a
// value too large for the scaling, or a number of decimals beyond it.
char* putFixedFieldBeyondExact(char* at, float value, int width, int decimals);

}  // namespace fixed_fields_detail

inline char* putIntegerField(char* at, int value, int width) {
  if (width < 0) width = 0;
  const std::uint32_t magnitude =
      value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  const int length = fixed_fields_detail::digitCount(magnitude) + (value < 0 ? 1 : 0);
  if (length > width) return fixed_fields_detail::putAsterisks(at, width);
  fixed_fields_detail::putBlanks(at, width - length);
  char* from = fixed_fields_detail::digitsBefore(at + width, magnitude);
  if (value < 0) from[-1] = '-';
  return at + width;
}

inline char* putFixedField(char* at, float value, int width, int decimals) {
  if (width < 0) width = 0;
  if (decimals < 0) decimals = 0;
  const double scaled = decimals >= 1 && decimals <= fixed_fields_detail::MostExactDecimals
                            ? std::fabs(static_cast<double>(value)) * fixed_fields_detail::PowersOfTen[decimals]
                            : HUGE_VAL;
  // The common case: value * 10^d exact in double and below 2^53 (so not an
  // infinity or a NaN).
  if (scaled < 9007199254740992.0) {
    switch (decimals) {
      case 1: return fixed_fields_detail::putExactFixed<1>(at, value, scaled, width);
      case 2: return fixed_fields_detail::putExactFixed<2>(at, value, scaled, width);
      case 3: return fixed_fields_detail::putExactFixed<3>(at, value, scaled, width);
      case 4: return fixed_fields_detail::putExactFixed<4>(at, value, scaled, width);
      case 5: return fixed_fields_detail::putExactFixed<5>(at, value, scaled, width);
      case 6: return fixed_fields_detail::putExactFixed<6>(at, value, scaled, width);
      case 7: return fixed_fields_detail::putExactFixed<7>(at, value, scaled, width);
      case 8: return fixed_fields_detail::putExactFixed<8>(at, value, scaled, width);
      default: return fixed_fields_detail::putExactFixed<9>(at, value, scaled, width);
    }
  }
  return fixed_fields_detail::putFixedFieldBeyondExact(at, value, width, decimals);
}

}  // namespace textio
