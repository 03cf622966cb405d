// The free-form console writer and the score-file fields on arbitrary
// integers, reals and texts. The bytes are a program of items: a tag byte,
// then its operand (text: a length byte and the bytes; integer and real: 4
// bytes, the real as its bit pattern; a score field: its value, a width and
// a decimal count), after a first byte that chooses the instruction set
// (modulo 3, capped at the machine's). Every field is checked against its
// layout rule, and a real's digits are read back with strtof, which must
// give the value itself whenever those digits are enough to tell it from
// its neighbours. Every statement's lines are checked against a layout
// model of the line rules.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/console.h"
#include "textio/fixed_fields.h"
#include "textio/free_form_writer.h"
#include "textio/run_end.h"

namespace {

using fuzz_support::finding;

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint32_t word() {
    std::uint32_t w = 0;
    for (int i = 0; i < 4; ++i) w = w << 8 | byte();
    return w;
  }
  // Text bytes of the program never hold a line feed, the console's line
  // end; one here would only split the line the check reads back.
  std::string text(std::size_t n) {
    std::string t;
    while (n-- > 0 && !empty()) {
      const char c = static_cast<char>(byte());
      t.push_back(c == '\n' ? '?' : c);
    }
    return t;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

float floatOf(std::uint32_t bits) {
  float x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

std::string show(float x) {
  char text[64];
  std::snprintf(text, sizeof text, "%a (%.9g)", static_cast<double>(x), static_cast<double>(x));
  return text;
}

std::string trimmedLeft(const std::string& field) {
  return field.substr(field.find_first_not_of(' ') == std::string::npos
                          ? field.size()
                          : field.find_first_not_of(' '));
}

bool isDigits(const std::string& s, std::size_t from, std::size_t to) {
  if (to > s.size() || from > to) return false;
  for (std::size_t i = from; i < to; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// True when `digits` significant decimal digits are enough to get x back.
bool digitsAllowRoundTrip(float x, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*e", digits - 1, static_cast<double>(x));
  return std::strtof(text, nullptr) == x;
}

void checkRoundTrip(float x, const std::string& text, int digits, const std::string& what) {
  if (digitsAllowRoundTrip(x, digits) && std::strtof(text.c_str(), nullptr) != std::fabs(x) &&
      std::strtof(text.c_str(), nullptr) != x)
    finding(what + " of " + show(x) + " reads back as another value: '" + text + "'");
}

// 12 columns, right-justified decimal, minus for a negative value only.
void checkIntegerItem(int v) {
  const std::string field = textio::integerItemField(v);
  const std::string digits = std::to_string(v);
  if (field != std::string(12 - digits.size(), ' ') + digits)
    finding("integer item " + digits + " as '" + field + "'");
}

// 15 columns: F form (7 significant digits in 11 columns, then 4 blanks)
// when 0.1 <= |x rounded to 7 digits| < 1e7, else E form d.dddddddE+XX.
void checkRealItem(float x) {
  const std::string field = textio::realItemField(x);
  const std::string what = "real item '" + field + "'";
  if (field.size() != 15) finding(what + " is not 15 columns for " + show(x));
  if (std::isnan(x)) {
    if (field != std::string(12, ' ') + "NaN") finding(what);
    return;
  }
  if (std::isinf(x)) {
    if (trimmedLeft(field) != (x < 0 ? "-Infinity" : "Infinity")) finding(what);
    return;
  }
  if (x == 0.0f) {
    if (field != "  0.0000000E+00") finding(what + " for a zero");
    return;
  }
  char seven[32];
  std::snprintf(seven, sizeof seven, "%.6e", std::fabs(static_cast<double>(x)));
  const double rounded = std::strtod(seven, nullptr);
  const bool fixedForm = rounded >= 0.1 && rounded < 1e7;
  const bool negative = x < 0;
  if (fixedForm) {
    if (field.compare(11, 4, "    ") != 0) finding(what + ": F form without its 4 blanks");
    const std::string text = trimmedLeft(field.substr(0, 11));
    const std::size_t sign = negative ? 1 : 0;
    if (negative && text[0] != '-') finding(what + ": no minus sign");
    const std::size_t point = text.find('.');
    if (point == std::string::npos || !isDigits(text, sign, point) ||
        !isDigits(text, point + 1, text.size()))
      finding(what + ": not an F form for " + show(x));
    const std::size_t before = text.compare(sign, 2, "0.") == 0 ? 0 : point - sign;
    if (text.size() - point - 1 != 7 - before)
      finding(what + ": not 7 significant digits for " + show(x));
    const double shown = std::strtod(text.c_str(), nullptr);
    if (std::fabs(std::fabs(shown) - rounded) > rounded * 1e-12)
      finding(what + ": digits are not x rounded to 7 digits, " + show(x));
    checkRoundTrip(x, text, 7, what);
  } else {
    const std::string text = trimmedLeft(field);
    const std::size_t s = negative ? 1 : 0;
    const bool shape = text.size() == s + 13 && (!negative || text[0] == '-') &&
                       isDigits(text, s, s + 1) && text[s + 1] == '.' &&
                       isDigits(text, s + 2, s + 9) && text[s + 9] == 'E' &&
                       (text[s + 10] == '+' || text[s + 10] == '-') &&
                       isDigits(text, s + 11, s + 13);
    if (!shape || text[s] == '0') finding(what + ": not an E form for " + show(x));
    char eight[32];
    std::snprintf(eight, sizeof eight, "%.7e", std::fabs(static_cast<double>(x)));
    if (std::strtod(text.c_str() + s, nullptr) != std::strtod(eight, nullptr))
      finding(what + ": digits are not x rounded to 8 digits, " + show(x));
    checkRoundTrip(x, text, 8, what);
  }
}

// Integer field of width w: the decimal text right-justified, or w asterisks.
void checkIntegerField(int v, int w) {
  const std::string field = textio::integerField(v, w);
  const std::string digits = std::to_string(v);
  const std::string expected = static_cast<int>(digits.size()) > w
                                   ? std::string(static_cast<std::size_t>(w), '*')
                                   : std::string(w - digits.size(), ' ') + digits;
  if (field != expected)
    finding("integer field " + digits + " width " + std::to_string(w) + ": '" + field + "'");
}

// Fixed-point field of width w with d decimals.
void checkFixedField(float x, int w, int d) {
  const std::string field = textio::fixedField(x, w, d);
  const std::string what = "fixed field w" + std::to_string(w) + " d" + std::to_string(d) +
                           " '" + field + "' for " + show(x);
  if (static_cast<int>(field.size()) != w) finding(what + ": wrong width");
  const std::string stars(static_cast<std::size_t>(w), '*');
  if (std::isnan(x)) {
    const std::string nan = " NaN";
    if (field != (w < 4 ? stars : nan + std::string(w - 4, ' '))) finding(what);
    return;
  }
  if (std::isinf(x)) {
    const std::string text = x < 0 ? "-Infinity" : "Infinity";
    if (field != (w < static_cast<int>(text.size()) ? stars : std::string(w - text.size(), ' ') + text))
      finding(what);
    return;
  }
  // The text with its 0 before the point; without it when only that fits.
  char full[512];
  std::snprintf(full, sizeof full, "%.*f", d, static_cast<double>(x));
  std::string text = full;
  bool zero = true;
  for (char c : text)
    if (c >= '1' && c <= '9') zero = false;
  if (zero && text[0] == '-') text.erase(0, 1);
  const double shown = std::strtod(text.c_str(), nullptr);
  // Half a unit of the last decimal, and what the subtraction itself rounds.
  const double bound = 0.5 * std::pow(10.0, -d) + std::fabs(static_cast<double>(x)) * 1e-15;
  if (std::fabs(shown - static_cast<double>(x)) > bound)
    finding(what + ": not x rounded to " + std::to_string(d) + " decimals");
  const std::size_t s = text[0] == '-' ? 1 : 0;
  std::string expected = text;
  if (static_cast<int>(expected.size()) > w && expected.compare(s, 2, "0.") == 0)
    expected.erase(s, 1);
  expected = static_cast<int>(expected.size()) > w
                 ? stars
                 : std::string(static_cast<std::size_t>(w) - expected.size(), ' ') + expected;
  if (field != expected) finding(what + ": expected '" + expected + "'");
  // Digits allow the round trip when the exact value has no more decimals.
  const double scaled = static_cast<double>(x) * std::pow(10.0, d);
  if (field != stars && std::fabs(scaled) < 1e15 && scaled == std::floor(scaled) &&
      std::strtof(field.c_str(), nullptr) != x)
    finding(what + ": does not read back");
}

// The line rules, stated plainly, for a statement of items.
struct LineModel {
  enum Kind { None, Text, Number };
  std::vector<std::string> lines;
  std::string cur;
  bool pending = true;
  Kind prev = None;

  int free() const { return 80 - static_cast<int>(cur.size()); }
  void emit() {
    lines.push_back(cur);
    cur.clear();
    pending = true;
    prev = None;
  }
  void text(const std::string& t) {
    const int n = static_cast<int>(t.size());
    if (pending && n <= free()) {
      cur += ' ';
      pending = false;
    }
    const bool holds = prev != None;
    if (prev == Number && free() >= 1) cur += ' ';
    prev = Text;
    if (n <= free()) {
      cur += t;
      return;
    }
    if (holds) {
      emit();
      prev = Text;
    }
    std::size_t done = 0;
    for (;;) {
      if (pending) {
        cur += ' ';
        pending = false;
      }
      const std::size_t rest = t.size() - done;
      if (static_cast<int>(rest) <= free()) {
        cur += t.substr(done);
        return;
      }
      const int part = free();
      cur += t.substr(done, static_cast<std::size_t>(part));
      done += static_cast<std::size_t>(part);
      emit();
      prev = Text;
    }
  }
  void number(const std::string& field) {
    if (free() < static_cast<int>(field.size())) emit();
    pending = false;
    cur += field;
    prev = Number;
  }
  void end() {
    if (cur.empty() && pending) cur += ' ';
    emit();
  }
};

// A line for a report: bytes outside printable ASCII as \xNN.
std::string escaped(const std::string& line) {
  std::string shown = "[";
  for (unsigned char c : line) {
    if (c >= 0x20 && c < 0x7F) {
      shown.push_back(static_cast<char>(c));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      shown += hex;
    }
  }
  return shown + "]\n";
}

std::vector<std::string> splitLines(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t lf; (lf = out.find('\n', start)) != std::string::npos; start = lf + 1)
    lines.push_back(out.substr(start, lf - start));
  if (start != out.size()) finding("console output does not end with a line end");
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::consoleSetEncoding(platform::ConsoleEncoding::Cp932);
  fuzz_support::MemoryConsole console("");
  Bytes in(data, size);
  fuzz_support::useLevelOf(in.byte());
  LineModel model;
  try {
    textio::beginWrite();
    while (!in.empty()) {
      switch (in.byte() % 6) {
        case 0: {
          const std::string t = in.text(in.byte());
          textio::writeText(t.data(), static_cast<int>(t.size()));
          model.text(t);
          break;
        }
        case 1: {
          const int v = static_cast<int>(in.word());
          checkIntegerItem(v);
          textio::writeInteger(v);
          model.number(textio::integerItemField(v));
          break;
        }
        case 2: {
          const float x = floatOf(in.word());
          checkRealItem(x);
          textio::writeReal(x);
          model.number(textio::realItemField(x));
          break;
        }
        case 3:
          textio::endWrite();
          model.end();
          textio::beginWrite();
          break;
        case 4: {
          const int v = static_cast<int>(in.word());
          checkIntegerField(v, in.byte() % 16);
          break;
        }
        case 5: {
          const float x = floatOf(in.word());
          const std::uint8_t shape = in.byte();
          checkFixedField(x, shape % 24, 1 + (shape >> 5));
          break;
        }
      }
    }
    textio::endWrite();
    model.end();
  } catch (const textio::RunEnded& end) {
    finding("a console line failed: status " + std::to_string(end.exitStatus));
  }
  const std::vector<std::string> lines = splitLines(console.output());
  for (const std::string& line : lines)
    if (line.size() > 80) finding("a line of " + std::to_string(line.size()) + " columns");
  if (lines != model.lines) {
    std::string shown;
    for (const auto& l : lines) shown += escaped(l);
    shown += "expected:\n";
    for (const auto& l : model.lines) shown += escaped(l);
    finding("lines differ from the line rules:\n" + shown);
  }
  return 0;
}
