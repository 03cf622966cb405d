// The free-form console writer. One statement at a time builds a line of at
// most 80 columns (code page 932 bytes) from text, integer and real items and
// hands every finished line to the console.
#include "textio/free_form_writer.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "textio/decimal_digits.h"
#include "textio/records.h"

namespace textio {
namespace {

constexpr int kLineColumns = 80;
constexpr int kIntegerColumns = 12;
constexpr int kRealColumns = 15;
// Width of the fixed-notation part of a real field; the rest are blanks.
constexpr int kFixedColumns = 11;

enum class ItemKind { None, Text, Number };

// The statement in progress: the line so far, the pending-blank flag and the
// kind of the last item on the line.
struct LineState {
  char bytes[kLineColumns];
  int used;
  bool blankPending;
  ItemKind previous;
};

// One statement at a time in each thread: the runs of a batch write side by
// side.
thread_local LineState line{{}, 0, true, ItemKind::None};

void startLine() {
  line.used = 0;
  line.blankPending = true;
  line.previous = ItemKind::None;
}

int freeColumns() { return kLineColumns - line.used; }

void put(const char* bytes, int n) {
  std::memcpy(line.bytes + line.used, bytes, static_cast<std::size_t>(n));
  line.used += n;
}

void putBlank() { put(" ", 1); }

void emitLine() {
  emitConsoleLine(std::string_view(line.bytes, static_cast<std::size_t>(line.used)));
  startLine();
}

std::string rightJustified(std::string_view text, int width) {
  const int length = static_cast<int>(text.size());
  std::string field(static_cast<std::size_t>(width > length ? width - length : 0), ' ');
  field += text;
  return field;
}

void appendNumberField(const std::string& field) {
  const int width = static_cast<int>(field.size());
  if (freeColumns() < width) emitLine();
  line.blankPending = false;
  put(field.data(), width);
  line.previous = ItemKind::Number;
}

// A non-zero finite magnitude in fixed notation when it rounds, to 7
// significant digits, to at least 0.1 and below 10,000,000: 7 - k decimals
// where k is the number of digits before the point. Returns false when the
// value needs the exponent form instead. The digits are taken from the
// 7-digit rounding itself, so the choice of form and the digits shown come
// from one and the same rounding.
bool fixedNotation(double magnitude, bool negative, char* out) {
  char mantissa[7];
  int exponent = 0;
  decimalDigits(magnitude, 7, mantissa, exponent);
  if (exponent < -1 || exponent > 6) return false;
  const int before = exponent + 1;  // digits before the point, 0 to 7
  std::size_t at = 0;
  if (negative) out[at++] = '-';
  if (before == 0) out[at++] = '0';
  for (int i = 0; i < before; ++i) out[at++] = mantissa[i];
  out[at++] = '.';
  for (int i = before; i < 7; ++i) out[at++] = mantissa[i];
  out[at] = '\0';
  return true;
}

}  // namespace

std::string integerItemField(int value) {
  char text[16];
  const char* end = std::to_chars(text, text + sizeof text, value).ptr;
  return rightJustified(std::string_view(text, static_cast<std::size_t>(end - text)), kIntegerColumns);
}

std::string realItemField(float value) {
  if (std::isnan(value)) return rightJustified("NaN", kRealColumns);
  if (std::isinf(value)) return rightJustified(value < 0 ? "-Infinity" : "Infinity", kRealColumns);
  // Zero of either sign has no sign in its field.
  if (value == 0.0f) return rightJustified("0.0000000E+00", kRealColumns);

  const bool negative = std::signbit(value);
  const double magnitude = std::fabs(static_cast<double>(value));

  char fixed[16];
  if (fixedNotation(magnitude, negative, fixed)) {
    return rightJustified(fixed, kFixedColumns) + std::string(kRealColumns - kFixedColumns, ' ');
  }
  // Exponent form, 8 significant digits: d.dddddddE±XX (two exponent digits
  // cover every single-precision value, subnormals included).
  char digits[8];
  int exponent = 0;
  decimalDigits(magnitude, 8, digits, exponent);
  char text[16];
  std::size_t at = 0;
  if (negative) text[at++] = '-';
  text[at++] = digits[0];
  text[at++] = '.';
  for (int i = 1; i < 8; ++i) text[at++] = digits[i];
  text[at++] = 'E';
  text[at++] = exponent < 0 ? '-' : '+';
  const int power = exponent < 0 ? -exponent : exponent;
  text[at++] = static_cast<char>('0' + power / 10);
  text[at++] = static_cast<char>('0' + power % 10);
  return rightJustified(std::string_view(text, at), kRealColumns);
}

void beginWrite() { startLine(); }

void writeText(const char* bytes, int n) {
  if (n < 0) n = 0;
  if (line.blankPending && n <= freeColumns()) {
    putBlank();
    line.blankPending = false;
  }
  const bool holdsItem = line.previous != ItemKind::None;
  if (line.previous == ItemKind::Number && freeColumns() >= 1) putBlank();
  line.previous = ItemKind::Text;
  if (n <= freeColumns()) {
    put(bytes, n);
    return;
  }
  // Too long for what is left: a line that holds earlier items goes out
  // first; then the text runs over as many lines as it needs, each after its
  // leading blank.
  if (holdsItem) {
    emitLine();
    line.previous = ItemKind::Text;
  }
  int done = 0;
  for (;;) {
    if (line.blankPending) {
      putBlank();
      line.blankPending = false;
    }
    const int rest = n - done;
    if (rest <= freeColumns()) {
      put(bytes + done, rest);
      return;
    }
    const int part = freeColumns();
    put(bytes + done, part);
    done += part;
    emitLine();
    line.previous = ItemKind::Text;
  }
}

void writeInteger(int value) { appendNumberField(integerItemField(value)); }

void writeReal(float value) { appendNumberField(realItemField(value)); }

void endWrite() {
  if (line.used == 0 && line.blankPending) putBlank();
  emitLine();
}

}  // namespace textio
