#include "textio/integer_scanner.h"

#include <cstring>

#include "isa/instruction_set.h"
#include "textio/integer_scanner_x86.h"

namespace textio {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSign(char c) { return c == '+' || c == '-'; }

// The masks one byte at a time.
ByteClasses classifyPlain(const char* bytes) {
  ByteClasses classes{0, 0, 0, 0};
  for (int i = 0; i < 64; ++i) {
    const char c = bytes[i];
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (isBlank(c)) classes.blank |= bit;
    if (isDigit(c)) classes.digit |= bit;
    if (isSign(c)) classes.sign |= bit;
    if (c == '-') classes.minus |= bit;
  }
  return classes;
}

// The masks in the widest form the level in use has: with `wide` from one
// AVX-512 load, with `vectors` with SSE2.
inline ByteClasses classify(const char* bytes, bool wide, bool vectors) {
  if constexpr (isa::X86Kernels) {
    if (wide) return classifyWide(bytes);
    if (vectors) return classifySse2(bytes);
  }
  return classifyPlain(bytes);
}

// The value of one to eight decimal digits, the first at the lowest address
// of `word` (read as little-endian); bytes after the digits do not matter.
inline std::uint32_t digitsValue(std::uint64_t word, unsigned count) {
  word <<= 8 * (8 - count);  // the digits to the top, zero digits below them
  word &= 0x0F0F0F0F0F0F0F0FULL;
  word = (word * 2561) >> 8;
  word = ((word & 0x00FF00FF00FF00FFULL) * 6553601) >> 16;
  return static_cast<std::uint32_t>(((word & 0x0000FFFF0000FFFFULL) * 42949672960001ULL) >> 32);
}

// Bit i set where bits i to i + 7 of `digits` all are: a run of eight or more.
inline std::uint64_t longestRunOver7(std::uint64_t digits) {
  digits &= digits >> 1;
  digits &= digits >> 2;
  return digits & (digits >> 4);
}

// Bit i set where bits i to i + 4 of `digits` all are: a run of five or more.
inline std::uint64_t longestRunOver4(std::uint64_t digits) {
  const std::uint64_t two = digits & (digits >> 1);
  return two & (two >> 2) & (digits >> 4);
}

}  // namespace

std::size_t scanPlainIntegerRun(const char* data, std::size_t size, std::size_t readable,
                                std::size_t& position, int* items, std::size_t wanted) {
  alignas(16) char copy[64 + 16];
  const bool vectors = isa::X86Kernels && isa::level() != isa::Level::Plain;
  const bool wide = isa::X86Kernels && isa::wideByteScanner();
  std::size_t taken = 0;
  std::size_t block = position;  // the first byte of the sixty-four examined
  while (block < size) {
    const std::size_t remaining = size - block;
    const char* bytes = data + block;
    // The last bytes of a record are copied, blanks behind them, unless
    // the bytes after the record may be loaded. The record's end ends a
    // token as a blank does, so the bytes after it count as blanks.
    if (remaining + readable < sizeof copy) {
      std::memset(copy, ' ', sizeof copy);
      std::memcpy(copy, bytes, remaining < 64 ? remaining : 64);
      bytes = copy;
    }
    const bool endsRecord = remaining <= 64;
    ByteClasses classes = classify(bytes, wide, vectors);
    if (remaining < 64) {
      const std::uint64_t inRecord = (std::uint64_t{1} << remaining) - 1;
      classes.blank |= ~inRecord;
      classes.digit &= inRecord;
      classes.sign &= inRecord;
      classes.minus &= inRecord;
    }
    const std::uint64_t filled = ~classes.blank;
    std::uint64_t starts = filled & ~(filled << 1);
    std::size_t next = block + 64;  // where the next sixty-four begin
    if ((filled & ~classes.digit) == 0 && longestRunOver7(classes.digit) == 0) {
      // Digits and blanks only, no run of more than seven digits: every
      // token is a plain integer, taken without further checks.
      std::uint64_t ends = filled & ~(filled >> 1);
      if (!endsRecord && (filled >> 63) != 0) {
        // The last token goes on past these bytes: it is looked at again
        // from its start, unless it fills all of them.
        const unsigned last = 63U - static_cast<unsigned>(__builtin_clzll(starts));
        if (last == 0) return taken;
        starts &= ~(std::uint64_t{1} << last);
        ends &= ~(std::uint64_t{1} << 63);
        next = block + last;
      }
      if (wide && starts != 0 && longestRunOver4(classes.digit) == 0) {
        unsigned count = 0;
        if constexpr (isa::X86Kernels) count = shortIntegersOfBlock(bytes, starts, ends, wanted - taken, items + taken);
        if (count != 0) {
          taken += count;
          position = block + 64 - static_cast<unsigned>(__builtin_clzll(ends));
          if (taken == wanted || endsRecord) return taken;
          block = next;
          continue;
        }
      }
      const std::size_t first = taken;
      unsigned end = 0;
      for (; starts != 0 && taken < wanted; ++taken) {
        const unsigned start = static_cast<unsigned>(__builtin_ctzll(starts));
        end = static_cast<unsigned>(__builtin_ctzll(ends)) + 1;
        std::uint64_t word;
        std::memcpy(&word, bytes + start, sizeof word);
        items[taken] = static_cast<int>(digitsValue(word, end - start));
        starts &= starts - 1;
        ends &= ends - 1;
      }
      if (taken != first) position = block + end;
      if (taken == wanted || endsRecord) return taken;
      block = next;
      continue;
    }
    while (starts != 0) {
      const unsigned start = static_cast<unsigned>(__builtin_ctzll(starts));
      const std::uint64_t blanksAfter = classes.blank >> start;
      if (blanksAfter == 0 && !endsRecord) {
        // The token goes on past these bytes: look again from its start,
        // unless it fills all of them and so is no plain integer.
        if (start == 0) return taken;
        next = block + start;
        break;
      }
      const unsigned length =
          blanksAfter != 0 ? static_cast<unsigned>(__builtin_ctzll(blanksAfter)) : 64 - start;
      const unsigned hasSign = static_cast<unsigned>(classes.sign >> start) & 1U;
      const unsigned digits = length - hasSign;
      if (length > 8 || digits - 1 > 6) return taken;
      const std::uint64_t needed = ((std::uint64_t{1} << digits) - 1) << (start + hasSign);
      if ((classes.digit & needed) != needed) return taken;
      std::uint64_t word;
      std::memcpy(&word, bytes + start + hasSign, sizeof word);
      const int magnitude = static_cast<int>(digitsValue(word, digits));
      const int negative = static_cast<int>(classes.minus >> start) & 1;
      items[taken++] = (magnitude ^ -negative) + negative;
      position = block + start + length;
      if (taken == wanted) return taken;
      starts &= starts - 1;
    }
    if (endsRecord && starts == 0) return taken;
    block = next;
  }
  return taken;
}

}  // namespace textio
