// Fields of the score file's fixed-layout records. A value whose text is
// wider than its field fills the field with asterisks; nothing is reported.
// Fields are written in place into the record, so that a record costs no
// allocation.
#include "textio/fixed_fields.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace textio {
namespace {

char* putRightJustified(char* at, std::string_view text, int width) {
  const auto length = static_cast<int>(text.size());
  if (length > width) return static_cast<char*>(std::memset(at, '*', static_cast<std::size_t>(width))) + width;
  std::memset(at, ' ', static_cast<std::size_t>(width - length));
  std::memcpy(at + (width - length), text.data(), text.size());
  return at + width;
}

bool onlyZeroDigits(std::string_view text) {
  for (char c : text) {
    if (c >= '1' && c <= '9') return false;
  }
  return true;
}

// Decimals for which the value scaled by 10^d is exact in double: a float's
// 24 significant bits times 5^d (up to 21 bits for d = 9) fit in 53.
constexpr int MostExactDecimals = 9;
constexpr double PowersOfTen[MostExactDecimals + 1] = {1e0, 1e1, 1e2, 1e3, 1e4,
                                                       1e5, 1e6, 1e7, 1e8, 1e9};

// The nearest integer to x (0 <= x < 2^53), ties to even: below 2^52 the
// addition of 2^52 rounds away exactly the fraction, as the processor's
// rounding to nearest does; from 2^52 on every double is an integer.
double nearestInteger(double x) {
  constexpr double TwoTo52 = 4503599627370496.0;
  return x < TwoTo52 ? (x + TwoTo52) - TwoTo52 : x;
}

// The text printf's "%#.*f" gives for a value the exact path below does not
// take; a text that does not fit is cut at the buffer's end. Returns the
// length written into `text` (64 bytes).
int printfFixedText(float value, int decimals, char* text) {
  constexpr int Size = 64;
  const int length = std::snprintf(text, Size, "%#.*f", decimals, static_cast<double>(value));
  return length < Size ? length : Size - 1;
}

// Fields are written straight into place: their length is known first, then
// the blanks go in (with at most two moves in a field of up to SmallField
// characters) and the digits right to left. (Composing them in a buffer and
// copying that out stalls on loads that span the many small stores just made.)
constexpr int SmallField = 16;
constexpr char Blanks[SmallField + 1] = "                ";
constexpr char Asterisks[SmallField + 1] = "****************";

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
constexpr char DigitPairs[] =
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
char* putExactFixed(char* at, float value, double scaled, int width) {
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

}  // namespace

char* putIntegerField(char* at, int value, int width) {
  if (width < 0) width = 0;
  const std::uint32_t magnitude =
      value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  const int length = digitCount(magnitude) + (value < 0 ? 1 : 0);
  if (length > width) return putAsterisks(at, width);
  putBlanks(at, width - length);
  char* from = digitsBefore(at + width, magnitude);
  if (value < 0) from[-1] = '-';
  return at + width;
}

char* putFixedField(char* at, float value, int width, int decimals) {
  if (width < 0) width = 0;
  if (decimals < 0) decimals = 0;
  const double scaled = decimals >= 1 && decimals <= MostExactDecimals
                            ? std::fabs(static_cast<double>(value)) * PowersOfTen[decimals]
                            : HUGE_VAL;
  // The common case: value * 10^d exact in double and below 2^53 (so not an
  // infinity or a NaN).
  if (scaled < 9007199254740992.0) {
    switch (decimals) {
      case 1: return putExactFixed<1>(at, value, scaled, width);
      case 2: return putExactFixed<2>(at, value, scaled, width);
      case 3: return putExactFixed<3>(at, value, scaled, width);
      case 4: return putExactFixed<4>(at, value, scaled, width);
      case 5: return putExactFixed<5>(at, value, scaled, width);
      case 6: return putExactFixed<6>(at, value, scaled, width);
      case 7: return putExactFixed<7>(at, value, scaled, width);
      case 8: return putExactFixed<8>(at, value, scaled, width);
      default: return putExactFixed<9>(at, value, scaled, width);
    }
  }
  if (std::isnan(value)) {
    // One blank, NaN, and blanks up to the width.
    constexpr std::string_view text = " NaN";
    if (static_cast<int>(text.size()) > width) return putAsterisks(at, width);
    std::memcpy(at, text.data(), text.size());
    std::memset(at + text.size(), ' ', static_cast<std::size_t>(width) - text.size());
    return at + width;
  }
  if (std::isinf(value)) return putRightJustified(at, value < 0 ? "-Infinity" : "Infinity", width);

  // '#' keeps the point when there are no decimals.
  char buffer[64];
  const int length = printfFixedText(value, decimals, buffer);
  std::string_view text(buffer, static_cast<std::size_t>(length));
  // A value that rounds to zero has no sign.
  if (text[0] == '-' && onlyZeroDigits(text)) text.remove_prefix(1);
  // The 0 before the point of a value below 1 stays only while there is room.
  char shortened[64];
  if (static_cast<int>(text.size()) > width && decimals > 0) {
    const std::size_t zero = text[0] == '-' ? 1 : 0;
    if (text.substr(zero, 2) == "0.") {
      std::memcpy(shortened, text.data(), zero);
      std::memcpy(shortened + zero, text.data() + zero + 1, text.size() - zero - 1);
      text = std::string_view(shortened, text.size() - 1);
    }
  }
  return putRightJustified(at, text, width);
}

void appendIntegerField(std::string& line, int value, int width) {
  const std::size_t size = line.size();
  line.resize(size + static_cast<std::size_t>(width < 0 ? 0 : width));
  putIntegerField(line.data() + size, value, width);
}

void appendFixedField(std::string& line, float value, int width, int decimals) {
  const std::size_t size = line.size();
  line.resize(size + static_cast<std::size_t>(width < 0 ? 0 : width));
  putFixedField(line.data() + size, value, width, decimals);
}

std::string integerField(int value, int width) {
  std::string field;
  appendIntegerField(field, value, width);
  return field;
}

std::string fixedField(float value, int width, int decimals) {
  std::string field;
  appendFixedField(field, value, width, decimals);
  return field;
}

}  // namespace textio
