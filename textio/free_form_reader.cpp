// The free-form reader. A statement scans its records byte by byte: values
// are separated by blanks, tabs, commas and record ends, a slash ends the
// statement's input, r*c repeats a constant and r* gives r null values.
//
// Every value found is held as a pending repeat (a single value is a repeat
// of one), so that a plain value, a null value and r*c are handed to the
// items by the same path.
//
// Most values of a data file are short decimal integers between blanks; an
// integer item takes those by a shorter path that leaves the statement in
// the state the general path would leave it in, and hands everything else
// to the general path. A run of integer items first looks at the record
// sixty-four bytes at a time, as bit masks of blanks and digits, and takes
// the tokens that are plain integers from the masks.
#include "textio/free_form_reader.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "textio/connection.h"
#include "textio/failure_report.h"
#include "textio/integer_scanner.h"
#include "textio/records.h"
#include "textio/units.h"

namespace textio {
namespace {

constexpr int SyntaxFailure = 59;
constexpr int ConversionFailure = 64;
constexpr int TextCapacity = 2049;

// What a pending repeat hands to its items.
enum class ValueKind { Null, Integer, Text };

struct StatementState {
  int unit = 0;
  // The record being scanned: in the connection's buffer for a file, in
  // consoleRecord for the console; valid until the next record is fetched.
  std::string_view record;
  std::size_t position = 0;
  // True where a comma is a null value: at the start of the statement, after
  // a separating comma, after a null comma and at the start of every further
  // record. False right after a value, where a comma is its separator.
  bool expectingValue = true;
  bool slashSeen = false;
  int repeatRemaining = 0;
  ValueKind repeatKind = ValueKind::Null;
  int repeatInteger = 0;
  // The text of the last text value, doubled delimiters already reduced.
  char text[TextCapacity] = {};
  int textLength = 0;
  int lastTextLength = 0;  // of the value the last readText took
};

// One statement at a time in each thread: the runs of a batch read side by
// side. (The state holds no string, so that it needs no initialisation at
// run time and the thread's copy is reached directly.)
thread_local StatementState state;
thread_local std::string consoleRecord;

[[noreturn]] void fail(int number) {
  if (state.unit == ConsoleInputUnit) FailureReport(number, state.unit, "stdin");
  FailureReport(number, state.unit, connectedFileName(state.unit));
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSign(char c) { return c == '+' || c == '-'; }
bool isDelimiter(char c) { return c == '\'' || c == '"'; }
bool isExponentLetter(char c) {
  return c == 'E' || c == 'e' || c == 'D' || c == 'd' || c == 'Q' || c == 'q';
}
bool isLogicalLetter(char c) { return c == 'T' || c == 't' || c == 'F' || c == 'f'; }

bool atEnd() { return state.position >= state.record.size(); }
char current() { return state.record[state.position]; }
// T, F, t or f, alone or after a period.
bool logicalStartsHere() {
  if (isLogicalLetter(current())) return true;
  return current() == '.' && state.position + 1 < state.record.size() &&
         isLogicalLetter(state.record[state.position + 1]);
}

void fetchRecordOfUnit() {
  state.record = fetchRecord(state.unit, consoleRecord);
  state.position = 0;
}

void fetchNextRecord() {
  fetchRecordOfUnit();
  state.expectingValue = true;
}

// Passes over blanks, tabs and record ends (empty and all-blank records
// included) up to the next byte that means something.
void skipToSignificantByte() {
  for (;;) {
    while (!atEnd() && isBlank(current())) ++state.position;
    if (!atEnd()) return;
    fetchNextRecord();
  }
}

void holdValue(ValueKind kind, int count, int integer = 0) {
  state.repeatKind = kind;
  state.repeatRemaining = count;
  state.repeatInteger = integer;
}

void appendText(char c) {
  if (state.textLength == TextCapacity) fail(SyntaxFailure);
  state.text[state.textLength++] = c;
}

// From the opening delimiter to the closing one, over as many records as it
// takes; a record end adds nothing to the value.
void scanDelimitedText() {
  const char delimiter = current();
  ++state.position;
  state.textLength = 0;
  for (;;) {
    if (atEnd()) {
      fetchRecordOfUnit();
      continue;
    }
    const char c = current();
    ++state.position;
    if (c == delimiter) {
      if (atEnd() || current() != delimiter) return;
      ++state.position;  // a doubled delimiter is one byte of the value
    }
    appendText(c);
  }
}

void scanUndelimitedText() {
  state.textLength = 0;
  while (!atEnd()) {
    const char c = current();
    if (isBlank(c) || c == ',' || c == '/' || c == '\n' || c == '\0') break;
    appendText(c);
    ++state.position;
  }
}

// T or F, possibly after a period; whatever follows up to the next separator
// or closing parenthesis belongs to the value (TRUE, .false.).
int scanLogical() {
  if (current() == '.') ++state.position;
  const int value = (current() == 'T' || current() == 't') ? -1 : 0;
  while (!atEnd()) {
    const char c = current();
    if (isBlank(c) || c == ',' || c == '/' || c == ')') break;
    ++state.position;
  }
  return value;
}

std::string_view scanNumericToken() {
  const std::size_t start = state.position;
  while (!atEnd()) {
    const char c = current();
    if (isBlank(c) || c == ',' || c == '/' || c == ')' || c == '*') break;
    ++state.position;
  }
  return state.record.substr(start, state.position - start);
}

// The bytes a numeric value may hold and how they may follow each other.
void checkNumericSyntax(std::string_view token) {
  bool period = false;
  bool exponent = false;
  bool digit = false;
  bool digitAfterLastSign = true;
  char previous = '\0';
  for (const char c : token) {
    if (isDigit(c)) {
      digit = true;
      digitAfterLastSign = true;
    } else if (isSign(c)) {
      if (isSign(previous)) fail(SyntaxFailure);
      digitAfterLastSign = false;
    } else if (c == '.') {
      if (period) fail(SyntaxFailure);
      period = true;
    } else if (isExponentLetter(c)) {
      if (exponent || !digit) fail(SyntaxFailure);
      exponent = true;
    } else {
      fail(SyntaxFailure);
    }
    previous = c;
  }
  if (!digit || !digitAfterLastSign) fail(SyntaxFailure);
}

// A decimal integer with an optional leading sign, within 32 bits.
int integerValue(std::string_view token) {
  std::size_t i = 0;
  bool negative = false;
  if (isSign(token[0])) {
    negative = token[0] == '-';
    i = 1;
  }
  const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
  std::int64_t magnitude = 0;
  for (; i < token.size(); ++i) {
    if (!isDigit(token[i])) fail(ConversionFailure);  // a sign after the front
    magnitude = magnitude * 10 + (token[i] - '0');
    if (magnitude > limit) fail(ConversionFailure);
  }
  return static_cast<int>(negative ? -magnitude : magnitude);
}

// A number with a period or an exponent: [sign] mantissa, then an exponent
// letter with an optionally signed (possibly empty) digit string, or a sign
// with digits alone (1.5-3 is 1.5E-3). Read as a double and cut toward zero.
int truncatedRealValue(std::string_view token) {
  std::size_t i = 0;
  bool negative = false;
  if (isSign(token[i])) negative = token[i++] == '-';

  std::string digits;
  std::size_t integerDigits = 0;
  bool period = false;
  for (; i < token.size() && (isDigit(token[i]) || token[i] == '.'); ++i) {
    if (token[i] == '.') {
      period = true;
      integerDigits = digits.size();
    } else {
      digits.push_back(token[i]);
    }
  }
  if (!period) integerDigits = digits.size();
  if (digits.empty()) fail(ConversionFailure);

  std::int64_t exponent = 0;
  if (i < token.size()) {
    bool needDigit = true;
    if (isExponentLetter(token[i])) {
      ++i;
      needDigit = false;
    }
    bool exponentNegative = false;
    if (i < token.size() && isSign(token[i])) {
      exponentNegative = token[i++] == '-';
      needDigit = true;
    }
    bool exponentDigit = false;
    for (; i < token.size() && isDigit(token[i]); ++i) {
      if (exponent < 1000000) exponent = exponent * 10 + (token[i] - '0');
      exponentDigit = true;
    }
    if (needDigit && !exponentDigit) fail(ConversionFailure);
    if (exponentNegative) exponent = -exponent;
  }
  if (i != token.size()) fail(ConversionFailure);

  // Decide far-off magnitudes before converting, so that the conversion
  // itself never leaves the range of a double: the value lies in
  // [10^(order-1), 10^order).
  const std::size_t firstNonZero = digits.find_first_not_of('0');
  if (firstNonZero == std::string::npos) return 0;
  const std::int64_t order = static_cast<std::int64_t>(integerDigits) -
                             static_cast<std::int64_t>(firstNonZero) + exponent;
  if (order <= 0) return 0;
  if (order > 10) fail(ConversionFailure);

  const std::string scaled =
      digits.substr(firstNonZero) + 'e' +
      std::to_string(exponent - static_cast<std::int64_t>(digits.size() - integerDigits));
  double value = 0.0;
#if defined(__cpp_lib_to_chars)
  std::from_chars(scaled.data(), scaled.data() + scaled.size(), value);
#else
  // C++ libraries without the floating-point from_chars (libc++ before 17):
  // strtod rounds correctly too, and the text has no decimal point for the
  // locale to read.
  value = std::strtod(scaled.c_str(), nullptr);
#endif
  const double whole = std::trunc(value);
  if (whole > (negative ? 2147483648.0 : 2147483647.0)) fail(ConversionFailure);
  return static_cast<int>(negative ? -whole : whole);
}

int numericValue(std::string_view token) {
  checkNumericSyntax(token);
  for (const char c : token) {
    if (c == '.' || isExponentLetter(c)) return truncatedRealValue(token);
  }
  return integerValue(token);
}

// The count before the asterisk of r*c or r*: digits only, not zero.
int repeatCount(std::string_view token) {
  if (token.empty()) fail(SyntaxFailure);
  for (const char c : token) {
    if (!isDigit(c)) fail(SyntaxFailure);
  }
  const int count = integerValue(token);
  if (count == 0) fail(SyntaxFailure);
  return count;
}

void scanRepeat(int count, bool forText);

// A value for an integer item, starting at a byte that is not a blank,
// comma or slash. Also scans the constant of r*c (repeatAllowed false).
void scanIntegerItemValue(bool repeatAllowed) {
  const char c = current();
  if (isDelimiter(c)) {
    scanDelimitedText();
    holdValue(ValueKind::Text, 1);
  } else if (c == '(' || c == ')') {
    fail(SyntaxFailure);
  } else if (logicalStartsHere()) {
    holdValue(ValueKind::Integer, 1, scanLogical());
  } else {
    const std::string_view token = scanNumericToken();
    if (!atEnd() && current() == '*') {
      if (!repeatAllowed) fail(SyntaxFailure);
      const int count = repeatCount(token);
      ++state.position;
      scanRepeat(count, false);
      return;
    }
    holdValue(ValueKind::Integer, 1, numericValue(token));
  }
  state.expectingValue = false;
}

// After the asterisk of r*: r nulls, or the constant c for r items.
void scanRepeat(int count, bool forText) {
  if (atEnd()) {
    holdValue(ValueKind::Null, count);
    state.expectingValue = false;
    return;
  }
  const char c = current();
  if (c == '/') {
    holdValue(ValueKind::Null, count);  // the slash then ends the statement
    return;
  }
  if (isBlank(c) || c == ',') {
    ++state.position;
    holdValue(ValueKind::Null, count);
    state.expectingValue = c == ',';
    return;
  }
  if (forText && !isDelimiter(c)) fail(SyntaxFailure);
  scanIntegerItemValue(false);
  state.repeatRemaining = count;
}

void scanTextItemValue() {
  const char c = current();
  if (isDelimiter(c)) {
    scanDelimitedText();
    holdValue(ValueKind::Text, 1);
    state.expectingValue = false;
    return;
  }
  if (isDigit(c)) {
    std::size_t end = state.position;
    while (end < state.record.size() && isDigit(state.record[end])) ++end;
    if (end < state.record.size() && state.record[end] == '*') {
      const std::string_view token = state.record.substr(state.position, end - state.position);
      const int count = repeatCount(token);
      state.position = end + 1;
      scanRepeat(count, true);
      return;
    }
  }
  scanUndelimitedText();
  holdValue(ValueKind::Text, 1);
  state.expectingValue = false;
}

// Finds the next value for an item when no repeat is pending: separators and
// null values first, then the value itself. Sets the slash flag instead when
// a slash ends the statement's input.
void scanValue(bool forText) {
  for (;;) {
    skipToSignificantByte();
    const char c = current();
    if (c == '/') {
      ++state.position;
      state.slashSeen = true;
      return;
    }
    if (c != ',') break;
    ++state.position;
    if (state.expectingValue) {
      holdValue(ValueKind::Null, 1);
      return;
    }
    state.expectingValue = true;  // the separator of the value before it
  }
  if (forText) {
    scanTextItemValue();
  } else {
    scanIntegerItemValue(true);
  }
}

// The shorter path of an integer item, with no repeat pending and no slash
// met: blanks, then an optional sign and one to seven digits ended by the
// record's end, a blank, a tab, a comma or a slash. Those end a numeric value
// in the general path too, which then holds the same integer, stands right
// after its digits and expects a separator. On success `position` is after
// the digits; otherwise it has moved past the leading blanks only and the
// general path takes over from there.
[[gnu::always_inline]] inline bool scanPlainInteger(const char* data, std::size_t size,
                                                    std::size_t& position, int& value) {
  std::size_t i = position;
  while (i < size && isBlank(data[i])) ++i;
  position = i;
  if (i == size) return false;
  bool negative = false;
  if (isSign(data[i])) {
    negative = data[i] == '-';
    ++i;
  }
  const std::size_t first = i;
  int magnitude = 0;
  for (; i < size && i - first < 8; ++i) {
    const unsigned digit = static_cast<unsigned char>(data[i]) - unsigned{'0'};
    if (digit > 9) break;
    magnitude = magnitude * 10 + static_cast<int>(digit);
  }
  const std::size_t digits = i - first;
  if (digits == 0 || digits == 8) return false;
  if (i < size) {
    const char next = data[i];
    if (!isBlank(next) && next != ',' && next != '/') return false;
  }
  position = i;
  value = negative ? -magnitude : magnitude;
  return true;
}


// The statement after a plain integer taken by the shorter path: as the
// general path leaves it.
void holdPlainInteger(int value) {
  state.expectingValue = false;
  state.repeatKind = ValueKind::Integer;
  state.repeatInteger = value;
}

// Takes one item's share of the pending value; false when the item keeps
// its value (slash, null value).
bool takeValue(bool forText) {
  if (state.slashSeen) return false;
  if (state.repeatRemaining == 0) scanValue(forText);
  if (state.slashSeen) return false;
  --state.repeatRemaining;
  return state.repeatKind != ValueKind::Null;
}

}  // namespace

void beginRead(int unit) {
  state.unit = unit;
  state.record = {};
  state.position = 0;
  state.slashSeen = false;
  state.repeatRemaining = 0;
  state.repeatKind = ValueKind::Null;
  state.textLength = 0;
  fetchNextRecord();
}

namespace {

// Everything but the shorter path, kept out of line so that the shorter path
// needs no frame of its own.
[[gnu::noinline]] void readIntegerInGeneral(int& item) {
  if (!takeValue(false)) return;
  if (state.repeatKind == ValueKind::Text) fail(ConversionFailure);
  item = state.repeatInteger;
}

}  // namespace

void readInteger(int& item) {
  if (state.repeatRemaining == 0 && !state.slashSeen) {
    int value;
    const bool plain =
        scanPlainInteger(state.record.data(), state.record.size(), state.position, value);
    if (plain) {
      holdPlainInteger(value);
      item = value;
      return;
    }
  }
  readIntegerInGeneral(item);
}

// Runs of plain integers are taken with the record and the position held in
// registers; the statement is brought up to date before anything else reads it.
void readIntegers(int* items, int n) {
  int k = 0;
  while (k < n) {
    if (state.repeatRemaining == 0 && !state.slashSeen) {
      const char* const data = state.record.data();
      const std::size_t size = state.record.size();
      std::size_t position = state.position;
      int value;
      const int firstTaken = k;
      const std::size_t readable = state.unit == ConsoleInputUnit ? 0 : RecordReadSlack;
      k += static_cast<int>(scanPlainIntegerRun(data, size, readable, position, items + k,
                                                static_cast<std::size_t>(n - k)));
      while (k < n && scanPlainInteger(data, size, position, value)) items[k++] = value;
      state.position = position;
      if (k > firstTaken) holdPlainInteger(items[k - 1]);
      if (k == n) return;
    }
    readIntegerInGeneral(items[k++]);
  }
}

void readText(char* item, int n) {
  state.lastTextLength = 0;
  if (!takeValue(true)) return;
  state.lastTextLength = state.textLength;
  if (state.repeatKind == ValueKind::Integer) fail(SyntaxFailure);  // 3*5 has no text
  for (int i = 0; i < n; ++i) item[i] = i < state.textLength ? state.text[i] : ' ';
}

std::string_view lastTextValue() { return {state.text, static_cast<std::size_t>(state.lastTextLength)}; }

void endRead() {
  state.record = {};
  state.position = 0;
  state.slashSeen = false;
  state.repeatRemaining = 0;
}

}  // namespace textio
