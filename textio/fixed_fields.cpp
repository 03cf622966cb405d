// Fields of the score file's fixed-layout records. A value whose text is
// wider than its field fills the field with asterisks; nothing is reported.
// Fields are laid out in small buffers on the stack and appended to the
// record, so that a record costs no allocation once its line has grown.
#include "textio/fixed_fields.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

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

// The digits of `units` (value x 10^Decimals, an integer) with the point
// before the last Decimals; the divisor known when compiled keeps the
// divisions short.
template <int Decimals>
char* unitsText(std::uint64_t units, char* at, char* end) {
  constexpr auto unit = static_cast<std::uint64_t>(PowersOfTen[Decimals]);
  at = std::to_chars(at, end, units / unit).ptr;
  *at++ = '.';
  std::uint64_t fraction = units % unit;
  for (int i = Decimals - 1; i >= 0; --i) {
    at[i] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  return at + Decimals;
}

template <std::size_t... D>
char* unitsTextFor(int decimals, std::uint64_t units, char* at, char* end, std::index_sequence<D...>) {
  char* result = at;
  ((decimals == static_cast<int>(D) + 1 ? (result = unitsText<D + 1>(units, at, end), 0) : 0), ...);
  return result;
}

// The text printf's "%#.*f" gives for a finite value, as glibc does it: the
// exact binary value rounded to `decimals` places, an exact half going to
// the even digit. Where value * 10^d is exact in double, rounding it to the
// nearest integer (ties to even) is that same rounding; other values are left
// to printf. Returns the length written into `text` (64 bytes).
int fixedText(float value, int decimals, char* text) {
  constexpr int Size = 64;
  const double scaled = decimals >= 1 && decimals <= MostExactDecimals
                            ? std::fabs(static_cast<double>(value)) * PowersOfTen[decimals]
                            : HUGE_VAL;
  if (!(scaled < 9007199254740992.0)) {  // 2^53
    // A text that does not fit is cut at the buffer's end.
    const int length = std::snprintf(text, Size, "%#.*f", decimals, static_cast<double>(value));
    return length < Size ? length : Size - 1;
  }
  const auto units = static_cast<std::uint64_t>(nearestInteger(scaled));
  char* at = text;
  if (std::signbit(value)) *at++ = '-';
  at = unitsTextFor(decimals, units, at, text + Size, std::make_index_sequence<MostExactDecimals>());
  return static_cast<int>(at - text);
}

}  // namespace

char* putIntegerField(char* at, int value, int width) {
  if (width < 0) width = 0;
  char text[16];
  const char* end = std::to_chars(text, text + sizeof text, value).ptr;
  return putRightJustified(at, std::string_view(text, static_cast<std::size_t>(end - text)), width);
}

char* putFixedField(char* at, float value, int width, int decimals) {
  if (width < 0) width = 0;
  if (decimals < 0) decimals = 0;
  if (std::isnan(value)) {
    // One blank, NaN, and blanks up to the width.
    constexpr std::string_view text = " NaN";
    if (static_cast<int>(text.size()) > width)
      return static_cast<char*>(std::memset(at, '*', static_cast<std::size_t>(width))) + width;
    std::memcpy(at, text.data(), text.size());
    std::memset(at + text.size(), ' ', static_cast<std::size_t>(width) - text.size());
    return at + width;
  }
  if (std::isinf(value)) return putRightJustified(at, value < 0 ? "-Infinity" : "Infinity", width);

  // '#' keeps the point when there are no decimals.
  char buffer[64];
  const int length = fixedText(value, decimals, buffer);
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
