// Fields of the score file's fixed-layout records. A value whose text is
// wider than its field fills the field with asterisks; nothing is reported.
#include "textio/fixed_fields.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace textio {
namespace {

std::string asterisks(int width) { return std::string(static_cast<std::size_t>(width), '*'); }

std::string rightJustified(const std::string& text, int width) {
  const int length = static_cast<int>(text.size());
  if (length > width) return asterisks(width);
  return std::string(static_cast<std::size_t>(width - length), ' ') + text;
}

bool onlyZeroDigits(const std::string& text) {
  for (char c : text) {
    if (c >= '1' && c <= '9') return false;
  }
  return true;
}

}  // namespace

std::string integerField(int value, int width) {
  if (width < 0) width = 0;
  return rightJustified(std::to_string(value), width);
}

std::string fixedField(float value, int width, int decimals) {
  if (width < 0) width = 0;
  if (decimals < 0) decimals = 0;
  if (std::isnan(value)) {
    // One blank, NaN, and blanks up to the width.
    const std::string text = " NaN";
    if (static_cast<int>(text.size()) > width) return asterisks(width);
    return text + std::string(static_cast<std::size_t>(width) - text.size(), ' ');
  }
  if (std::isinf(value)) return rightJustified(value < 0 ? "-Infinity" : "Infinity", width);

  // glibc rounds the exact binary value to the requested decimals, an exact
  // half going to the even digit. '#' keeps the point when there are no
  // decimals.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%#.*f", decimals, static_cast<double>(value));
  std::string text = buffer;
  // A value that rounds to zero has no sign.
  if (text[0] == '-' && onlyZeroDigits(text)) text.erase(0, 1);
  // The 0 before the point of a value below 1 stays only while there is room.
  if (static_cast<int>(text.size()) > width && decimals > 0) {
    const std::size_t zero = text[0] == '-' ? 1 : 0;
    if (text.compare(zero, 2, "0.") == 0) text.erase(zero, 1);
  }
  return rightJustified(text, width);
}

}  // namespace textio
