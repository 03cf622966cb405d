// The loop of the reader's scanner (textio/integer_scanner.h), written once
// and compiled for every instruction set with the masks, the values of the
// short tokens and the signs from a kernel of that instruction set: the plain
// one (textio/integer_scanner.cpp) and the vector ones
// (textio/integer_scanner_x86.cpp). Every kernel takes the same tokens with
// the same values; the loop decides which tokens are plain integers.
//
// A kernel provides, for sixty-four bytes (all of them loadable):
//   ByteClasses classify(const char* bytes)
//     the blank and digit masks (its sign masks may be left empty);
//   void addSigns(const char* bytes, ByteClasses& classes)
//     the sign masks, for the blocks that are not digits and blanks only;
//   std::size_t takeShort(const char* bytes, std::uint64_t starts,
//                         std::uint64_t ends, std::size_t room, int* items,
//                         unsigned& end)
//     in a block of digits and blanks with no run of more than four digits
//     (`starts` and `ends` the first and last bytes of its tokens): the
//     values of the first tokens, at most `room` of them, stored at `items`;
//     returns their number, `end` the last byte of the last one. It may
//     return 0 (nothing stored) to leave the block to the loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "textio/integer_scanner.h"

namespace textio::scanner {

// The value of one to eight decimal digits, the first at the lowest address
// of `word` (read as little-endian); bytes after the digits do not matter.
[[gnu::always_inline]] inline std::uint32_t digitsValue(std::uint64_t word, unsigned count) {
  word <<= 8 * (8 - count);  // the digits to the top, zero digits below them
  word &= 0x0F0F0F0F0F0F0F0FULL;
  word = (word * 2561) >> 8;
  word = ((word & 0x00FF00FF00FF00FFULL) * 6553601) >> 16;
  return static_cast<std::uint32_t>(((word & 0x0000FFFF0000FFFFULL) * 42949672960001ULL) >> 32);
}

// Bit i set where bits i to i + 7 of `digits` all are: a run of eight or more.
[[gnu::always_inline]] inline std::uint64_t longestRunOver7(std::uint64_t digits) {
  digits &= digits >> 1;
  digits &= digits >> 2;
  return digits & (digits >> 4);
}

// Bit i set where bits i to i + 4 of `digits` all are: a run of five or more.
[[gnu::always_inline]] inline std::uint64_t longestRunOver4(std::uint64_t digits) {
  const std::uint64_t two = digits & (digits >> 1);
  return two & (two >> 2) & (digits >> 4);
}

// The last bytes of a record, fewer than these, are left to the reader's
// token-by-token path: a few tokens take less time there than a block here.
constexpr std::size_t ShortestBlock = 24;

// Compiled into each entry point with its kernel (gnu::flatten).
template <class Kernel>
inline std::size_t scanRun(Kernel& kernel, const char* data, std::size_t size,
                                                  std::size_t readable, std::size_t& position, int* items,
                                                  std::size_t wanted) {
  alignas(16) char copy[64 + 16];
  std::size_t taken = 0;
  std::size_t block = position;  // the first byte of the sixty-four examined
  while (block < size) {
    const std::size_t remaining = size - block;
    if (remaining < ShortestBlock) return taken;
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
    ByteClasses classes = kernel.classify(bytes);
    const std::uint64_t inRecord = remaining < 64 ? (std::uint64_t{1} << remaining) - 1 : ~std::uint64_t{0};
    classes.blank |= ~inRecord;
    classes.digit &= inRecord;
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
      if (longestRunOver4(classes.digit) == 0) {
        unsigned end = 0;
        const std::size_t count = kernel.takeShort(bytes, starts, ends, wanted - taken, items + taken, end);
        if (count != 0) {
          taken += count;
          position = block + end + 1;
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
    kernel.addSigns(bytes, classes);
    classes.sign &= inRecord;
    classes.minus &= inRecord;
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

}  // namespace textio::scanner
