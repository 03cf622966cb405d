// The free-form console writer: the 12- and 15-column number fields, and the
// layout of whole lines as they reach the console.
#include "textio/free_form_writer.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "platform/console.h"

namespace {

// A line that starts with its pending blank.
std::string blankThen(const std::string& rest) {
  std::string line(1, ' ');
  line += rest;
  return line;
}

struct RealCase {
  float value;
  const char* field;
};

TEST(RealItemField, FixedAndExponentForms) {
  const float inf = std::numeric_limits<float>::infinity();
  const RealCase cases[] = {
      {1.0f, "   1.000000    "},
      {0.5f, "  0.5000000    "},
      {0.25f, "  0.2500000    "},
      {-0.5f, " -0.5000000    "},
      {123.5f, "   123.5000    "},
      {451.3311f, "   451.3311    "},
      {1.234567e6f, "   1234567.    "},
      {9999999.0f, "   9999999.    "},
      {-9999999.0f, "  -9999999.    "},
      {0.1f, "  0.1000000    "},
      {0.0f, "  0.0000000E+00"},
      {-0.0f, "  0.0000000E+00"},
      {0.001f, "  1.0000000E-03"},
      // Digits come from the stored value -0.0500000007450580596923828125.
      {-0.05f, " -5.0000001E-02"},
      {1.2345678e7f, "  1.2345678E+07"},
      {1.0e7f, "  1.0000000E+07"},
      // 9999999.5 is not a single; it is stored as 10,000,000.
      {9999999.5f, "  1.0000000E+07"},
      // The largest single below 0.1 stays in exponent form.
      {std::nextafter(0.1f, 0.0f), "  9.9999994E-02"},
      {FLT_MAX, "  3.4028235E+38"},
      {-FLT_MAX, " -3.4028235E+38"},
      {FLT_MIN, "  1.1754944E-38"},
      {std::numeric_limits<float>::denorm_min(), "  1.4012985E-45"},
      {-std::numeric_limits<float>::denorm_min(), " -1.4012985E-45"},
      {std::numeric_limits<float>::quiet_NaN(), "            NaN"},
      {inf, "       Infinity"},
      {-inf, "      -Infinity"},
  };
  for (const RealCase& c : cases) {
    EXPECT_EQ(textio::realItemField(c.value), c.field) << "value " << c.value;
  }
}

TEST(RealItemField, DigitsBeforeThePointCountedAfterRounding) {
  // 99999.99609375 rounds to 100000.0 at 7 significant digits: six digits
  // before the point and one after, not five and two.
  EXPECT_EQ(textio::realItemField(99999.99609375f), "   100000.0    ");
  EXPECT_EQ(textio::realItemField(-99999.99609375f), "  -100000.0    ");
  // 0.99999994 rounds to 0.9999999 and stays below 1.
  EXPECT_EQ(textio::realItemField(std::nextafter(1.0f, 0.0f)), "  0.9999999    ");
}

TEST(RealItemField, ExactTiesGoToTheEvenDigit) {
  // Exact halves at the 8th significant digit (E form) and the 7th (F form).
  const RealCase cases[] = {
      {0.000244140625f, "  2.4414062E-04"},  // 2^-12
      {0.000732421875f, "  7.3242188E-04"},  // 3 * 2^-12
      {4194304.5f, "   4194304.    "},
      {4194305.5f, "   4194306.    "},
      {-4194304.5f, "  -4194304.    "},
  };
  for (const RealCase& c : cases) {
    EXPECT_EQ(textio::realItemField(c.value), c.field) << "value " << c.value;
  }
}

TEST(IntegerItemField, RightJustifiedInTwelveColumns) {
  EXPECT_EQ(textio::integerItemField(0), "           0");
  EXPECT_EQ(textio::integerItemField(120), "         120");
  EXPECT_EQ(textio::integerItemField(-7), "          -7");
  EXPECT_EQ(textio::integerItemField(2147483647), "  2147483647");
  EXPECT_EQ(textio::integerItemField(-2147483647 - 1), " -2147483648");
}

// Captures what the writer hands to the console: the console writes into a
// temporary file in code page 932, so the bytes come back unchanged.
class WrittenLines : public ::testing::Test {
 protected:
  void SetUp() override {
    out_ = std::tmpfile();
    ASSERT_NE(out_, nullptr);
    platform::consoleSetEncoding(platform::ConsoleEncoding::Cp932);
    platform::consoleUseStreams(nullptr, out_, nullptr);
  }
  void TearDown() override {
    platform::consoleUseStreams(nullptr, nullptr, nullptr);
    if (out_) std::fclose(out_);
  }

  // Every line written so far, without its LF; checks that each one ended.
  std::vector<std::string> lines() {
    std::string bytes;
    std::rewind(out_);
    for (int c; (c = std::fgetc(out_)) != EOF;) bytes.push_back(static_cast<char>(c));
    std::vector<std::string> result;
    std::size_t start = 0;
    for (std::size_t lf; (lf = bytes.find('\n', start)) != std::string::npos; start = lf + 1)
      result.push_back(bytes.substr(start, lf - start));
    EXPECT_EQ(start, bytes.size()) << "last line without LF";
    return result;
  }

  static void text(const std::string& bytes) {
    textio::writeText(bytes.data(), static_cast<int>(bytes.size()));
  }

  std::FILE* out_ = nullptr;
};

TEST_F(WrittenLines, StatementsOfTheProgram) {
  textio::beginWrite();
  text("na: ");
  textio::writeInteger(120);
  textio::endWrite();

  textio::beginWrite();
  text("kiyo");
  textio::writeReal(123.5f);
  textio::endWrite();

  textio::beginWrite();
  textio::writeInteger(1);
  textio::writeReal(0.5f);
  textio::writeReal(0.25f);
  textio::endWrite();

  const std::string path = "d:\\data\\map\\at60.txt            ";
  const std::string read = "\x82\xf0\x93\xc7\x82\xdd\x8d\x9e\x82\xdd\x82\xdc\x82\xb5\x82\xbd\x81\x42";
  ASSERT_EQ(path.size(), 32u);
  ASSERT_EQ(read.size(), 18u);
  textio::beginWrite();
  text(path);
  text(read);
  textio::endWrite();

  const std::vector<std::string> expected = {
      " na:          120",
      " kiyo   123.5000    ",
      "           1  0.5000000      0.2500000    ",
      blankThen(path + read),
  };
  EXPECT_EQ(lines(), expected);
}

TEST_F(WrittenLines, NumbersWrapWhenTheirFieldDoesNotFit) {
  textio::beginWrite();
  for (int i = 1; i <= 7; ++i) textio::writeInteger(i);
  textio::endWrite();
  textio::beginWrite();
  for (int i = 1; i <= 6; ++i) textio::writeReal(static_cast<float>(i));
  textio::endWrite();

  std::string sixIntegers;
  for (int i = 1; i <= 6; ++i) sixIntegers += textio::integerItemField(i);
  std::string fiveReals;
  for (int i = 1; i <= 5; ++i) fiveReals += textio::realItemField(static_cast<float>(i));
  const std::vector<std::string> expected = {
      sixIntegers, "           7", fiveReals, "   6.000000    "};
  ASSERT_EQ(lines(), expected);
  EXPECT_EQ(sixIntegers.size(), 72u);
  EXPECT_EQ(fiveReals.size(), 75u);
}

TEST_F(WrittenLines, BlanksAroundTexts) {
  // An empty statement still writes its pending blank.
  textio::beginWrite();
  textio::endWrite();
  // One separating blank after a number; texts in a row are joined directly.
  textio::beginWrite();
  textio::writeInteger(5);
  text("ab");
  text("cd");
  textio::writeReal(2.0f);
  text("e");
  textio::endWrite();
  // A number ending in column 80 leaves no room for the separator.
  textio::beginWrite();
  text(std::string(67, 'x'));
  textio::writeInteger(9);
  text("ab");
  textio::endWrite();
  // A number that does not fit after a text starts the next line, without a blank.
  textio::beginWrite();
  text(std::string(70, 'y'));
  textio::writeInteger(3);
  textio::endWrite();

  const std::vector<std::string> expected = {
      " ",
      "           5 abcd   2.000000     e",
      blankThen(std::string(67, 'x') + "           9"),
      " ab",
      blankThen(std::string(70, 'y')),
      "           3",
  };
  EXPECT_EQ(lines(), expected);
}

TEST_F(WrittenLines, LongTextsRunOverLines) {
  // A text longer than the line fills lines of a blank and 79 bytes.
  std::string long100;
  for (int i = 0; i < 100; ++i) long100.push_back(static_cast<char>('a' + i % 26));
  textio::beginWrite();
  text(long100);
  textio::endWrite();
  // Exactly 80 bytes: the leading blank leaves room for 79 of them.
  textio::beginWrite();
  text(std::string(80, 'z'));
  textio::endWrite();
  // A text that does not fit behind an earlier one: that line goes out first.
  textio::beginWrite();
  text(std::string(50, 'p'));
  text(std::string(40, 'q'));
  text(std::string(100, 'r'));
  textio::endWrite();
  // After a number, the separator stays at the end of the line sent out.
  textio::beginWrite();
  for (int i = 0; i < 6; ++i) textio::writeInteger(0);
  text("12345678");
  textio::endWrite();

  std::string zeros;
  for (int i = 0; i < 6; ++i) zeros += textio::integerItemField(0);
  const std::vector<std::string> expected = {
      blankThen(long100.substr(0, 79)),
      blankThen(long100.substr(79)),
      blankThen(std::string(79, 'z')),
      " z",
      blankThen(std::string(50, 'p')),
      blankThen(std::string(40, 'q')),
      blankThen(std::string(79, 'r')),
      blankThen(std::string(21, 'r')),
      zeros + " ",
      " 12345678",
  };
  EXPECT_EQ(lines(), expected);
}

// Lines of reference runs: each is written again from its own numbers, read
// back from the text, and must come out byte for byte the same.
TEST_F(WrittenLines, ReferenceComponentLinesReproduced) {
  const char* reference[] = {
      "           1  0.2656854      0.2656854    ",
      "           3  9.2359349E-02  0.4888700    ",
      "          12  2.0172859E-02  0.7393000    ",
      "           2  0.2907411      0.8864743    ",
      "           4  2.1373702E-02  0.9467092    ",
      "           1            NaN            NaN",
  };
  std::vector<std::string> expected;
  for (const char* line : reference) {
    char* end = nullptr;
    const long component = std::strtol(line, &end, 10);
    const float ratio = std::strtof(end, &end);
    const float cumulative = std::strtof(end, &end);
    textio::beginWrite();
    textio::writeInteger(static_cast<int>(component));
    textio::writeReal(ratio);
    textio::writeReal(cumulative);
    textio::endWrite();
    expected.push_back(line);
  }
  for (const char* total : {"451.3311", "0.0"}) {
    textio::beginWrite();
    text("kiyo");
    textio::writeReal(std::strtof(total, nullptr));
    textio::endWrite();
  }
  expected.push_back(" kiyo   451.3311    ");
  expected.push_back(" kiyo  0.0000000E+00");
  EXPECT_EQ(lines(), expected);
}

}  // namespace
