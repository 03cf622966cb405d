// The reader's scanner gives the same items, count and position on every
// instruction set: the plain kernel (eight bytes to a word) against the AVX2
// and AVX-512 ones, on records of digits, blanks, tabs, signs and other bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "isa/instruction_set.h"
#include "textio/integer_scanner.h"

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

}  // namespace
