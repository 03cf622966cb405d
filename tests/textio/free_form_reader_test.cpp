// The free-form reader, fed through the console input unit: the replies of
// the dialogue, the values of a data file's statements, separators, null
// values, repeats, slashes, text values and the failures of each.
#include "textio/free_form_reader.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "isa/instruction_set.h"
#include "platform/console.h"
#include "textio/run_end.h"

namespace {

constexpr int Console = 5;
constexpr int Kept = 900;  // item i starts as Kept + i, so a kept value shows

class ReaderOnConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    savedEncoding_ = platform::consoleEncoding();
    platform::consoleSetEncoding(platform::ConsoleEncoding::Cp932);  // bytes pass unchanged
    in_ = std::tmpfile();
    err_ = std::tmpfile();
    ASSERT_TRUE(in_ && err_);
    platform::consoleUseStreams(in_, nullptr, err_);
  }
  void TearDown() override {
    platform::consoleUseStreams(nullptr, nullptr, nullptr);
    platform::consoleSetEncoding(savedEncoding_);
    if (in_) std::fclose(in_);
    if (err_) std::fclose(err_);
  }

  // The lines the user types (or the records of a source), LF between them.
  void type(const std::string& bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), in_);
    std::rewind(in_);
  }
  // The same on a fresh console, for each case of a table.
  void typeAfresh(const std::string& bytes) {
    TearDown();
    SetUp();
    type(bytes);
  }

  // One text item read from a fresh console holding c.input: c.expected, or
  // the failure c.failure.
  template <typename Case>
  void expectOneText(const Case& c) {
    typeAfresh(c.input);
    std::vector<std::string> items;
    EXPECT_EQ(readTexts(items, 1), c.failure);
    if (c.failure == 0) {
      EXPECT_EQ(items[0], c.expected);
    }
  }

  // One statement of `count` integer items; the failure number or 0.
  int readIntegers(std::vector<int>& items, int count) {
    items.clear();
    for (int i = 0; i < count; ++i) items.push_back(Kept + i);
    return statement([&] {
      for (int& item : items) textio::readInteger(item);
    });
  }

  // One statement of text items of 12 bytes, each starting as all '#'.
  int readTexts(std::vector<std::string>& items, int count) {
    items.assign(count, std::string(12, '#'));
    return statement([&] {
      for (std::string& item : items) textio::readText(item.data(), 12);
    });
  }

  template <typename Items>
  int statement(Items readItems) {
    try {
      textio::beginRead(Console);
      readItems();
      textio::endRead();
    } catch (const textio::RunEnded& ended) {
      EXPECT_NE(ended.exitStatus, 0);
      return ended.exitStatus;
    }
    return 0;
  }

  std::string errorText() {
    std::string bytes;
    std::rewind(err_);
    for (int c; (c = std::fgetc(err_)) != EOF;) bytes.push_back(static_cast<char>(c));
    return bytes;
  }

  std::FILE* in_ = nullptr;
  std::FILE* err_ = nullptr;
  platform::ConsoleEncoding savedEncoding_ = platform::ConsoleEncoding::Utf8;
};

struct IntegerCase {
  std::string input;
  int expected;  // the item's value, Kept when it keeps its value
  int failure;   // 0, or the failure number that ends the run
};

TEST_F(ReaderOnConsole, OneIntegerItem) {
  const IntegerCase cases[] = {
      // Separators, blank lines and what a reply may look like.
      {"2\n", 2, 0},
      {"  2  \n", 2, 0},
      {"\t7\t\n", 7, 0},
      {"2,5\n", 2, 0},
      {"2 5\n", 2, 0},
      {"\n  \n\t\n2\n", 2, 0},
      {",\n", Kept, 0},
      {"  ,5\n", Kept, 0},
      {"/\n", Kept, 0},
      {"+7", 7, 0},
      {"000000000000042", 42, 0},
      // Logical values.
      {"t", -1, 0},
      {"F", 0, 0},
      {".true.", -1, 0},
      {"False,3", 0, 0},
      {".f", 0, 0},
      // Reals are cut toward zero.
      {"2.7", 2, 0},
      {"-1.9", -1, 0},
      {"-2.9", -2, 0},
      {"-0.9", 0, 0},
      {".5", 0, 0},
      {"5.", 5, 0},
      {"1.5E2", 150, 0},
      {"1.5d2", 150, 0},
      {"25q-1", 2, 0},
      {"25.-1", 2, 0},  // a signed exponent without its letter
      {"1e", 1, 0},     // an exponent letter without digits is exponent 0
      {"1e-999", 0, 0},
      {"2147483647.5", INT_MAX, 0},
      {"-2147483648.7", INT_MIN, 0},
      {"2147483648.0", 0, 64},
      {"3e9", 0, 64},
      {"-1e999", 0, 64},
      {"1e5.3", 0, 64},
      {".-5", 0, 64},
      // The 32-bit range and signs.
      {"2147483647", INT_MAX, 0},
      {"-2147483648", INT_MIN, 0},
      {"2147483648", 0, 64},
      {"-2147483649", 0, 64},
      {"12345678901", 0, 64},
      {"5-3", 0, 64},
      {"5+", 0, 59},
      // Bytes and orders a number may not have.
      {"x", 0, 59},
      {"12abc", 0, 59},
      {"+", 0, 59},
      {"-", 0, 59},
      {".", 0, 59},
      {"+-5", 0, 59},
      {"1.2.3", 0, 59},
      {"1e2e3", 0, 59},
      {"e5", 0, 59},
      {"-.e5", 0, 59},
      {"1e+", 0, 59},
      {"-T", 0, 59},
      {"\x82\xa0", 0, 59},
      {std::string("5\0", 2), 0, 59},
      // Texts and parentheses are no integers.
      {"'5'", 0, 64},
      {"\"5\"", 0, 64},
      {"''", 0, 64},
      {")", 0, 59},
      {"(1,2)", 0, 59},
      // Repeat counts.
      {"2*7", 7, 0},
      {"2*", Kept, 0},
      {"1*T", -1, 0},
      {"*5", 0, 59},
      {"0*5", 0, 59},
      {"+2*5", 0, 59},
      {"2.0*5", 0, 59},
      {"2*3*4", 0, 59},
      {"2**", 0, 59},
      {"2*)", 0, 59},
      {"2*x", 0, 59},
      {"2*'a'", 0, 64},
      {"99999999999*5", 0, 64},
      // A source with no value left.
      {"", 0, 24},
      {"\n  \n", 0, 24},
  };
  for (const IntegerCase& c : cases) {
    SCOPED_TRACE("input \"" + c.input + "\"");
    typeAfresh(c.input);
    std::vector<int> items;
    EXPECT_EQ(readIntegers(items, 1), c.failure);
    if (c.failure == 0) {
      EXPECT_EQ(items[0], c.expected);
    }
  }
}

struct StatementCase {
  std::string input;
  std::vector<int> expected;  // its size is the number of items
  int failure;
};

TEST_F(ReaderOnConsole, IntegerStatementsOfSeveralItems) {
  const int k0 = Kept, k1 = Kept + 1, k2 = Kept + 2, k3 = Kept + 3;
  const StatementCase cases[] = {
      {"1 2\n\n3,4\t5\n", {1, 2, 3, 4, 5}, 0},
      {"1 ,2, 3 , 4\n", {1, 2, 3, 4}, 0},
      {"5\n6\n", {5, 6}, 0},
      {"5,\n6\n", {5, 6}, 0},
      // Null values.
      {"5,,,6", {5, k1, k2, 6}, 0},
      {",5", {k0, 5}, 0},
      {",,5", {k0, k1, 5}, 0},
      {"5,\n,6", {5, k1, 6}, 0},
      {"5\n,6", {5, k1, 6}, 0},
      {"5\n  ,6", {5, k1, 6}, 0},
      // r* null values and r*c constants.
      {"3*\n9", {k0, k1, k2, 9}, 0},
      {"3*,9", {k0, k1, k2, 9}, 0},
      {"3* ,9", {k0, k1, k2, 9}, 0},
      {"3*\t9", {k0, k1, k2, 9}, 0},
      {"3*,,9", {k0, k1, k2, k3, 9}, 0},
      {"1,2*7 8", {1, 7, 7, 8}, 0},
      {"2*7,,8", {7, 7, k2, 8}, 0},
      {"3*7", {7, 7}, 0},
      {"2*T,1", {-1, -1, 1}, 0},
      {"2*-1.5", {-1, -1}, 0},
      // Slashes end the statement's input.
      {"1,2/3\n4", {1, 2, k2, k3}, 0},
      {"1 /", {1, k1, k2}, 0},
      {"1,2*/7", {1, k1, k2, k3}, 0},
      {"1,/", {1, k1}, 0},
      // Failures after values have been taken.
      {"1 2)", {1, 2, 0}, 59},
      {"1 2", {1, 2, 0}, 24},
      {"1 2,x", {1, 2, 0}, 59},
  };
  for (const StatementCase& c : cases) {
    SCOPED_TRACE("input \"" + c.input + "\"");
    typeAfresh(c.input);
    std::vector<int> items;
    EXPECT_EQ(readIntegers(items, static_cast<int>(c.expected.size())), c.failure);
    if (c.failure == 0) {
      EXPECT_EQ(items, c.expected);
    }
  }
}

TEST_F(ReaderOnConsole, SixtyFourValuesOverSeveralRecords) {
  std::string input = "\n";
  std::vector<int> expected;
  for (int i = 1; i <= 64; ++i) {
    expected.push_back(i * 7 - 200);
    input += std::to_string(i * 7 - 200) + (i % 3 == 0 ? ",\t" : " ");
    if (i % 10 == 0) input += "\n\n   \n";
  }
  type(input + "\n");
  std::vector<int> items;
  ASSERT_EQ(readIntegers(items, 64), 0);
  EXPECT_EQ(items, expected);
}

TEST_F(ReaderOnConsole, RepeatedZeroFillsSixtyFourItems) {
  type("64*0 5\n");
  std::vector<int> items;
  ASSERT_EQ(readIntegers(items, 64), 0);
  EXPECT_EQ(items, std::vector<int>(64, 0));
}

// Every statement begins with a fresh record and drops the rest of its last
// one, whatever is pending there (values, repeats, an unread slash).
TEST_F(ReaderOnConsole, StatementsNeverShareARecord) {
  type("17 99 98\n1\n2 3\n3*7\n'abc' x\n6/\n8\n");
  std::vector<int> first, second, third, fifth, sixth;
  std::vector<std::string> text;
  ASSERT_EQ(readIntegers(first, 1), 0);
  ASSERT_EQ(readIntegers(second, 2), 0);
  ASSERT_EQ(readIntegers(third, 1), 0);
  ASSERT_EQ(readTexts(text, 1), 0);
  ASSERT_EQ(readIntegers(fifth, 1), 0);
  ASSERT_EQ(readIntegers(sixth, 1), 0);
  EXPECT_EQ(first, std::vector<int>{17});
  EXPECT_EQ(second, (std::vector<int>{1, 2}));
  EXPECT_EQ(third, std::vector<int>{7});
  EXPECT_EQ(text[0], "abc         ");
  EXPECT_EQ(fifth, std::vector<int>{6});
  EXPECT_EQ(sixth, std::vector<int>{8});
  std::vector<int> none;
  EXPECT_EQ(readIntegers(none, 1), 24);
}

struct TextCase {
  std::string input;
  std::string expected;  // 12 bytes; all '#' when the item keeps its value
  int failure;
};

// The statements of a data file's records read item by item (the general
// path) and as runs of items (the scanner, sixty-four bytes at a time), at
// every instruction-set level this machine has: the same items, the same
// failures, the statements ending at the same places. The records mix what
// the scanner takes (plain integers of one to seven digits, signed or not,
// between blanks and tabs) with what it hands back (eight or more digits,
// commas, reals, repeats, slashes, text), at every offset of its blocks.
TEST_F(ReaderOnConsole, RunsOfItemsAreReadAlikeAtEveryLevel) {
  std::uint64_t seed = 0x9E3779B97F4A7C15ull;
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  const char* const others[] = {"12345678", "-0", "+7", ",", ",,", "1.5", "2*3", "3*", "1e2", "00000001", "x", "/"};
  std::string input;
  for (int record = 0; record < 400; ++record) {
    const int tokens = 1 + static_cast<int>(next() % 80);
    for (int i = 0; i < tokens; ++i) {
      const std::uint64_t kind = next() % 100;
      std::string token;
      if (kind < 70) {
        token = std::to_string(next() % 10000);  // one to four digits
      } else if (kind < 85) {
        token = std::to_string(next() % 10000000);  // up to seven
      } else if (kind < 93) {
        token.assign(1, next() % 2 ? '-' : '+');
        token += std::to_string(next() % 100000);
      } else {
        token = others[next() % (sizeof others / sizeof *others)];
      }
      input += token;
      input += next() % 5 == 0 ? "\t" : std::string(1 + next() % 3, ' ');
    }
    input += '\n';
  }

  // Statements of 64 items, then of 1 and 3, until the input runs out.
  auto readAll = [&](bool asRuns) {
    typeAfresh(input);
    std::vector<int> all;
    for (int statement = 0;; ++statement) {
      const int count = statement % 3 == 0 ? 64 : statement % 3 == 1 ? 1 : 3;
      std::vector<int> items(count);
      for (int i = 0; i < count; ++i) items[i] = Kept + i;
      const int failure = this->statement([&] {
        if (asRuns) {
          textio::readIntegers(items.data(), count);
        } else {
          for (int& item : items) textio::readInteger(item);
        }
      });
      all.insert(all.end(), items.begin(), items.end());
      all.push_back(-failure);
      if (failure != 0 && (failure == 24 || statement > 2000)) return all;
    }
  };
  std::vector<int> expected;
  {
    isa::useLevel(isa::Level::Plain);
    expected = readAll(false);
  }
  ASSERT_GT(expected.size(), 5000u);
  for (const isa::Level level : {isa::Level::Plain, isa::Level::Avx2, isa::Level::Avx512}) {
    if (level > isa::machineLevel()) continue;
    SCOPED_TRACE(std::string(isa::levelName(level)));
    isa::useLevel(level);
    EXPECT_EQ(readAll(true), expected);
  }
  isa::useLevel(isa::machineLevel());
}

TEST_F(ReaderOnConsole, OneTextItemOfTwelveBytes) {
  const std::string kept(12, '#');
  const TextCase cases[] = {
      {"abc", "abc         ", 0},
      {"'my file'", "my file     ", 0},
      {"my file", "my          ", 0},
      {"abcdefghijklmnop", "abcdefghijkl", 0},
      {"'it''s'", "it's        ", 0},
      {"\"say \"\"hi\"\"\"", "say \"hi\"    ", 0},
      {"\"it's\"", "it's        ", 0},
      {"12", "12          ", 0},
      {"''", "            ", 0},
      {"  \n\n  name  \n", "name        ", 0},
      // A delimited text goes on over record ends, which add nothing.
      {"'my fi\nle'", "my file     ", 0},
      {"'ab\n\n  cd'", "ab  cd      ", 0},
      {"'ab'\n'cd'", "ab          ", 0},
      // Where an undelimited text ends; what it may begin with.
      {"a/b", "a           ", 0},
      {"a,b", "a           ", 0},
      {"a\tb", "a           ", 0},
      {std::string("ab\0c", 4), "ab          ", 0},
      {"x'y", "x'y         ", 0},
      {"*ab", "*ab         ", 0},
      {"(x)", "(x)         ", 0},
      {"T", "T           ", 0},
      {".5", ".5          ", 0},
      {"12x*3", "12x*3       ", 0},
      // Shift-JIS bytes are data (ポ表 holds 0x7C and 0x5C as second bytes).
      {"\x83\x7c\x95\x5c.txt", "\x83\x7c\x95\x5c.txt    ", 0},
      {"'\x95\x5c \x83\x7c'", "\x95\x5c \x83\x7c       ", 0},
      // Null values, slashes and repeats.
      {",", kept, 0},
      {"/abc", kept, 0},
      {"3*", kept, 0},
      {"3*/", kept, 0},
      {"3*'ab'", "ab          ", 0},
      {"3*ab", "", 59},
      {"3*5", "", 59},
      {"3*(", "", 59},
      {"0*'ab'", "", 59},
      {"99999999999*'ab'", "", 64},
      // Sources that end first.
      {"'abc", "", 24},
      {"'abc\n", "", 24},
      {"", "", 24},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE("input \"" + c.input + "\"");
    expectOneText(c);
  }
}

TEST_F(ReaderOnConsole, TextStatementsOfSeveralItems) {
  type("'a' b,,2*'c''d'\n");
  std::vector<std::string> items;
  ASSERT_EQ(readTexts(items, 5), 0);
  EXPECT_EQ(items, (std::vector<std::string>{"a           ", "b           ", std::string(12, '#'),
                                              "c'd         ", "c'd         "}));
}

// A text value holds at most 2,049 bytes, counted after doubled delimiters
// are reduced and without record ends.
TEST_F(ReaderOnConsole, LongestTextValue) {
  const std::string most(2049, 'a');
  const std::string expected(12, 'a');
  const std::string quote = "'";
  const TextCase cases[] = {
      {most, expected, 0},
      {most + "a", "", 59},
      {quote + most + "'", expected, 0},
      {quote + most + "a'", "", 59},
      {quote + std::string(2048, 'a') + "'''", expected, 0},
      {quote + std::string(1000, 'a') + "\n" + std::string(1049, 'a') + "'", expected, 0},
      {quote + std::string(1000, 'a') + "\n" + std::string(1050, 'a') + "'", "", 59},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE("case of " + std::to_string(c.input.size()) + " bytes");
    expectOneText(c);
  }
}

TEST_F(ReaderOnConsole, ShortAndLongTextItems) {
  type("abcdef\n'xy'\n");
  char shortItem[3];
  char longItem[8];
  textio::beginRead(Console);
  textio::readText(shortItem, 3);
  textio::endRead();
  textio::beginRead(Console);
  textio::readText(longItem, 8);
  textio::endRead();
  EXPECT_EQ(std::string(shortItem, 3), "abc");
  EXPECT_EQ(std::string(longItem, 8), "xy      ");
}

TEST_F(ReaderOnConsole, FailureReportNamesTheConsoleUnit) {
  type("12abc\n");
  std::vector<int> items;
  EXPECT_EQ(readIntegers(items, 1), 59);
  EXPECT_NE(errorText().find("vorlan4: severe (59): list-directed I/O syntax error, unit 5, "
                             "file stdin\n"),
            std::string::npos)
      << errorText();
}

}  // namespace
