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

// The text printf's "%#.*f" gives for a value the exact path does not take;
// a text that does not fit is cut at the buffer's end. Returns the
// length written into `text` (64 bytes).
int printfFixedText(float value, int decimals, char* text) {
  constexpr int Size = 64;
  const int length = std::snprintf(text, Size, "%#.*f", decimals, static_cast<double>(value));
  return length < Size ? length : Size - 1;
}

}  // namespace

namespace fixed_fields_detail {

char* putFixedFieldBeyondExact(char* at, float value, int width, int decimals) {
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


}  // namespace fixed_fields_detail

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
