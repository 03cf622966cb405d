// The reader's scanner gives the same items, count and position on every
// instruction set: the plain kernel (eight bytes to a word) against the AVX2
// and AVX-512 ones, on records of digits, blanks, tabs, signs and other bytes;
// and what the plain one takes is what reading the tokens one by one gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "isa/instruction_set.h"
#include "textio/integer_scanner.h"
#include "textio/integer_scanner_loop.h"

namespace {

struct Scan {
  std::size_t taken;
  std::size_t position;
  std::vector<int> items;
  bool operator==(const Scan&) const = default;
};

Scan scan(const std::string& record, std::size_t wanted) {
  std::vector<char> bytes(record.begin(), record.end());
  bytes.resize(record.size() + 128, 'x');  // loadable bytes after the record, which must not count
  Scan s{0, 0, std::vector<int>(wanted, -1)};
  s.taken = textio::scanPlainIntegerRun(bytes.data(), record.size(), 128, s.position, s.items.data(), wanted);
  return s;
}

// The tokens of a record between blanks and tabs, as [first, end) bytes.
std::vector<std::pair<std::size_t, std::size_t>> tokensOf(const std::string& record) {
  std::vector<std::pair<std::size_t, std::size_t>> tokens;
  for (std::size_t i = 0; i < record.size();) {
    if (record[i] == ' ' || record[i] == '\t') {
      ++i;
      continue;
    }
    const std::size_t first = i;
    while (i < record.size() && record[i] != ' ' && record[i] != '\t') ++i;
    tokens.emplace_back(first, i);
  }
  return tokens;
}

// An optional sign and one to seven digits.
bool isPlainInteger(const std::string& token) {
  const std::size_t sign = !token.empty() && (token[0] == '+' || token[0] == '-') ? 1 : 0;
  const std::size_t digits = token.size() - sign;
  return digits >= 1 && digits <= 7 && token.find_first_not_of("0123456789", sign) == std::string::npos;
}

// What a scan took is the record's first tokens, each read on its own, and
// it stands after the last of them; a record of plain integers only is taken
// but for its last few bytes.
void expectFirstTokens(const std::string& record, std::size_t wanted, const Scan& s) {
  const auto tokens = tokensOf(record);
  bool plainIntegersOnly = true;
  for (const auto& [first, end] : tokens) plainIntegersOnly &= isPlainInteger(record.substr(first, end - first));
  ASSERT_LE(s.taken, std::min(wanted, tokens.size())) << record;
  for (std::size_t i = 0; i < s.taken; ++i) {
    const std::string token = record.substr(tokens[i].first, tokens[i].second - tokens[i].first);
    EXPECT_EQ(s.items[i], std::stoi(token)) << "token " << i << " of \"" << record << "\"";
  }
  if (s.taken > 0) {
    EXPECT_EQ(s.position, tokens[s.taken - 1].second) << record;
  }
  if (plainIntegersOnly) {
    std::size_t early = 0;  // tokens that start before the last few bytes
    while (early < tokens.size() && tokens[early].first + textio::scanner::ShortestBlock <= record.size()) ++early;
    EXPECT_GE(s.taken, std::min(wanted, early)) << "\"" << record << "\", " << wanted << " wanted";
  }
}

TEST(IntegerScanner, EveryLevelScansAlike) {
  std::uint64_t state = 88172645463325252ULL;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  // Mostly plain integers, now and then a sign, a tab, a long run, a byte
  // that is none of these (including bytes with the top bit set) or a
  // neighbour of a digit in the character table.
  const char others[] = {'/', ':', ',', '*', 'a', '\x80', '\xB0', '\xBA', '\xA0', '\x89', '\0', '\n'};
  int differing = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    std::string record;
    const int length = static_cast<int>(next() % 300);
    const int flavour = trial % 4;
    while (static_cast<int>(record.size()) < length) {
      const unsigned pick = static_cast<unsigned>(next() % 100);
      if (pick < 55 || flavour == 0) {
        const int digits = 1 + static_cast<int>(next() % (flavour == 3 ? 9 : 4));
        if (flavour >= 2 && next() % 8 == 0) record += next() % 2 ? '-' : '+';
        for (int d = 0; d < digits; ++d) record += static_cast<char>('0' + next() % 10);
      } else if (pick < 90) {
        record += ' ';
      } else if (pick < 95) {
        record += '\t';
      } else if (flavour >= 1) {
        record += others[next() % sizeof others];
      }
      if (next() % 3 == 0) record += ' ';
    }
    const std::size_t wanted = 1 + next() % 80;
    isa::useLevel(isa::Level::Plain);
    const Scan plain = scan(record, wanted);
    expectFirstTokens(record, wanted, plain);
    for (const isa::Level level : {isa::Level::Avx2, isa::Level::Avx512}) {
      if (level > isa::machineLevel()) continue;
      isa::useLevel(level);
      const Scan vector = scan(record, wanted);
      if (!(vector == plain)) {
        ++differing;
        ADD_FAILURE() << isa::levelName(level) << " differs from plain on \"" << record << "\", " << wanted
                      << " wanted: " << vector.taken << " against " << plain.taken << " items";
      }
    }
    isa::useLevel(isa::machineLevel());
    if (differing > 5) break;
  }
}

// Records such as a map file's: tokens of one to seven digits, some signed,
// between runs of blanks and tabs, so that the values made at each byte meet
// every boundary of the words, registers and blocks they are made in; every
// level must take them all but for the last few bytes, with their values.
TEST(IntegerScanner, RecordsOfPlainIntegersAreTakenAtEveryLevel) {
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int trial = 0; trial < 2000; ++trial) {
    std::string record(next() % 4, ' ');
    const std::size_t length = next() % 320;
    const unsigned longest = trial % 2 == 0 ? 4 : 7;
    while (record.size() < length) {
      if (next() % 16 == 0) record += next() % 2 ? '-' : '+';
      const unsigned digits = 1 + static_cast<unsigned>(next() % longest);
      for (unsigned d = 0; d < digits; ++d) record += static_cast<char>('0' + next() % 10);
      const unsigned blanks = 1 + static_cast<unsigned>(next() % 4 == 0 ? next() % 3 : 0);
      for (unsigned b = 0; b < blanks; ++b) record += next() % 8 == 0 ? '\t' : ' ';
    }
    const std::size_t wanted = trial % 3 == 0 ? 64 : 1 + next() % 100;
    for (const isa::Level level : {isa::Level::Plain, isa::Level::Avx2, isa::Level::Avx512}) {
      if (level > isa::machineLevel()) continue;
      isa::useLevel(level);
      SCOPED_TRACE(std::string(isa::levelName(level)));
      expectFirstTokens(record, wanted, scan(record, wanted));
    }
    isa::useLevel(isa::machineLevel());
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace
