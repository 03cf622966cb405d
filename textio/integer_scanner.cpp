#include "textio/integer_scanner.h"

#include <bit>
#include <cstring>

#include "isa/instruction_set.h"
#include "textio/integer_scanner_x86.h"

namespace textio {
namespace {

// Eight bytes at a time as one 64-bit word (little-endian), a byte's top bit
// standing for the byte; no carry crosses from one byte to the next.
constexpr std::uint64_t Ones = 0x0101010101010101ULL;
constexpr std::uint64_t Tops = 0x8080808080808080ULL;

// The top bit of every byte of `word` that equals `c`.
inline std::uint64_t bytesEqual(std::uint64_t word, unsigned char c) {
  const std::uint64_t x = word ^ (Ones * c);
  return ~(((x & ~Tops) + ~Tops) | x) & Tops;
}

// The top bits of a word's bytes as eight consecutive bits, byte i to bit i.
inline std::uint64_t topBits(std::uint64_t tops) { return ((tops >> 7) * 0x0102040810204080ULL) >> 56; }

// A word's bytes at eight consecutive bytes, byte i of the word at the i-th.
inline void storeWord(std::uint64_t word, std::uint8_t* to) {
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  std::memcpy(to, &word, sizeof word);
}

// The tokens of one to four digits, their values at their last bytes: at
// each byte the digit plus ten times the one before it (its pair), and the
// pair that ends two bytes back where both bytes in between are digits (its
// hundreds); the value is the pair plus a hundred times the hundreds. The
// byte before the sixty-four counts as a blank; longer runs of digits give
// no meaningful value.
struct ShortValues {
  std::uint8_t pairs[64];
  std::uint8_t hundreds[64];
};

// The masks of blanks and digits eight bytes at a time, with the values of
// the short runs of digits (into `values` unless it is null); the signs
// only with Signs (the plain integers between blanks need none).
template <bool Signs>
ByteClasses classifyPlain(const char* bytes, ShortValues* values = nullptr) {
  ByteClasses classes{0, 0, 0, 0};
  // The digits, pairs and digit bytes of the word before, and where it
  // held a digit after a digit, as bytes of 0xFF.
  std::uint64_t digitsBefore = 0, pairsBefore = 0, isDigitBefore = 0, twoBefore = 0;
  for (int part = 0; part < 8; ++part) {
    std::uint64_t word;
    std::memcpy(&word, bytes + 8 * part, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    const int shift = 8 * part;
    if constexpr (Signs) {
      const std::uint64_t minus = bytesEqual(word, '-');
      classes.sign |= topBits(bytesEqual(word, '+') | minus) << shift;
      classes.minus |= topBits(minus) << shift;
    } else {
      const std::uint64_t low = word & ~Tops;  // bytes with their top bit cleared
      // '0' (0x30) to '9' (0x39): at least 0x30 and not at least 0x3A, top bit clear.
      const std::uint64_t digit = ((low + Ones * (0x80 - 0x30)) & ~(low + Ones * (0x80 - 0x3A)) & ~word) & Tops;
      classes.blank |= topBits(bytesEqual(word, ' ') | bytesEqual(word, '\t')) << shift;
      classes.digit |= topBits(digit) << shift;
      if (values != nullptr) {
        // Byte by byte, with no carry from one to the next: a digit is at
        // most 9, ten times it at most 90, a pair at most 99.
        const std::uint64_t isDigit = (digit - (digit >> 7)) | digit;
        const std::uint64_t digits = word & isDigit & (Ones * 0x0F);
        const std::uint64_t digitsBack = (digits << 8) | (digitsBefore >> 56);
        const std::uint64_t pairs = digits + digitsBack * 10;
        const std::uint64_t two = isDigit & ((isDigit << 8) | (isDigitBefore >> 56));
        const std::uint64_t hundreds = ((pairs << 16) | (pairsBefore >> 48)) & ((two << 8) | (twoBefore >> 56));
        storeWord(pairs, values->pairs + shift);
        storeWord(hundreds, values->hundreds + shift);
        digitsBefore = digits;
        pairsBefore = pairs;
        isDigitBefore = isDigit;
        twoBefore = two;
      }
    }
  }
  return classes;
}

// The masks in the widest form the level in use has: with `wide` from one
// AVX-512 load, with `vectors` with AVX2 (and the values of the short runs
// of digits at each byte); the plain form (with the values as pairs and
// hundreds) leaves the signs to signsPlain, for the blocks that are not
// plain integers only.
inline ByteClasses classify(const char* bytes, bool wide, bool vectors, std::uint16_t* values,
                            ShortValues* shortValues) {
  if constexpr (isa::X86Kernels) {
    if (wide) return classifyWide(bytes);
    if (vectors) return classifyAvx2(bytes, values);
  }
  return classifyPlain<false>(bytes, shortValues);
}

// The sign masks of the plain form, of the `inRecord` bytes.
inline void signsPlain(const char* bytes, std::uint64_t inRecord, ByteClasses& classes) {
  const ByteClasses signs = classifyPlain<true>(bytes);
  classes.sign = signs.sign & inRecord;
  classes.minus = signs.minus & inRecord;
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
  alignas(16) std::uint16_t values[64];  // of the runs of digits ending at each byte, with AVX2
  ShortValues shortValues;               // the same in the plain form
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
    ByteClasses classes = classify(bytes, wide, vectors, values, &shortValues);
    const std::uint64_t inRecord = remaining < 64 ? (std::uint64_t{1} << remaining) - 1 : ~std::uint64_t{0};
    if (remaining < 64) {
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
      if (!wide && longestRunOver4(classes.digit) == 0) {
        // No run of more than four digits: every token's value stands at its last byte.
        const std::size_t first = taken;
        unsigned end = 0;
        if (vectors) {
          for (; ends != 0 && taken < wanted; ++taken) {
            end = static_cast<unsigned>(__builtin_ctzll(ends));
            items[taken] = values[end];
            ends &= ends - 1;
          }
        } else {
          for (; ends != 0 && taken < wanted; ++taken) {
            end = static_cast<unsigned>(__builtin_ctzll(ends));
            items[taken] = shortValues.pairs[end] + 100 * shortValues.hundreds[end];
            ends &= ends - 1;
          }
        }
        if (taken != first) position = block + end + 1;
        if (taken == wanted || endsRecord) return taken;
        block = next;
        continue;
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
    if (!wide && !vectors) signsPlain(bytes, inRecord, classes);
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
