#include "textio/integer_scanner.h"

#include <bit>
#include <cstring>

#include "isa/instruction_set.h"
#include "textio/integer_scanner_loop.h"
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

// Eight bytes as a word, the first in its lowest byte.
inline std::uint64_t loadWord(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// A word's bytes at eight consecutive bytes, byte i of the word at the i-th.
inline void storeWord(std::uint64_t word, std::uint8_t* to) {
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  std::memcpy(to, &word, sizeof word);
}

// The plain kernel of the scanner's loop: the masks eight bytes to a 64-bit
// word. The tokens of one to four digits have their values at their last
// bytes: at each byte the digit plus ten times the one before it (its pair),
// and the pair that ends two bytes back where both bytes in between are
// digits (its hundreds); the value is the pair plus a hundred times the
// hundreds. The byte before the sixty-four counts as a blank; longer runs of
// digits give no meaningful value.
struct PlainKernel {
  std::uint8_t pairs[64];
  std::uint8_t hundreds[64];

  ByteClasses classify(const char* bytes) {
    ByteClasses classes{0, 0, 0, 0};
    // The digits, pairs and digit bytes of the word before, and where it
    // held a digit after a digit, as bytes of 0xFF.
    std::uint64_t digitsBefore = 0, pairsBefore = 0, isDigitBefore = 0, twoBefore = 0;
    for (int part = 0; part < 8; ++part) {
      const std::uint64_t word = loadWord(bytes + 8 * part);
      const int shift = 8 * part;
      const std::uint64_t low = word & ~Tops;  // bytes with their top bit cleared
      // '0' (0x30) to '9' (0x39): at least 0x30 and not at least 0x3A, top bit clear.
      const std::uint64_t digit = ((low + Ones * (0x80 - 0x30)) & ~(low + Ones * (0x80 - 0x3A)) & ~word) & Tops;
      // A blank or a tab: its low seven bits equal to one of them, top bit clear.
      const std::uint64_t notSpace = (low ^ (Ones * ' ')) + ~Tops;  // top bit set unless a space
      const std::uint64_t notTab = (low ^ (Ones * '\t')) + ~Tops;
      classes.blank |= topBits(~((notSpace & notTab) | word) & Tops) << shift;
      classes.digit |= topBits(digit) << shift;
      // Byte by byte, with no carry from one to the next: a digit is at
      // most 9, ten times it at most 90, a pair at most 99.
      const std::uint64_t isDigit = (digit - (digit >> 7)) | digit;
      const std::uint64_t digits = word & isDigit & (Ones * 0x0F);
      const std::uint64_t digitsBack = (digits << 8) | (digitsBefore >> 56);
      const std::uint64_t pair = digits + digitsBack * 10;
      const std::uint64_t two = isDigit & ((isDigit << 8) | (isDigitBefore >> 56));
      storeWord(pair, pairs + shift);
      storeWord(((pair << 16) | (pairsBefore >> 48)) & ((two << 8) | (twoBefore >> 56)), hundreds + shift);
      digitsBefore = digits;
      pairsBefore = pair;
      isDigitBefore = isDigit;
      twoBefore = two;
    }
    return classes;
  }

  void addSigns(const char* bytes, ByteClasses& classes) {
    for (int part = 0; part < 8; ++part) {
      const std::uint64_t word = loadWord(bytes + 8 * part);
      const std::uint64_t minus = bytesEqual(word, '-');
      classes.sign |= topBits(bytesEqual(word, '+') | minus) << (8 * part);
      classes.minus |= topBits(minus) << (8 * part);
    }
  }

  std::size_t takeShort(const char*, std::uint64_t, std::uint64_t ends, std::size_t room, int* items,
                        unsigned& end) {
    std::size_t taken = 0;
    // Two at a time while two more are there and wanted.
    for (; taken + 2 <= room && (ends & (ends - 1)) != 0; taken += 2) {
      const unsigned first = static_cast<unsigned>(__builtin_ctzll(ends));
      ends &= ends - 1;
      end = static_cast<unsigned>(__builtin_ctzll(ends));
      ends &= ends - 1;
      items[taken] = pairs[first] + 100 * hundreds[first];
      items[taken + 1] = pairs[end] + 100 * hundreds[end];
    }
    if (ends != 0 && taken < room) {
      end = static_cast<unsigned>(__builtin_ctzll(ends));
      items[taken++] = pairs[end] + 100 * hundreds[end];
    }
    return taken;
  }
};

// The loop with the plain kernel built in.
[[gnu::flatten]] std::size_t scanPlainIntegerRunPlain(const char* data, std::size_t size, std::size_t readable,
                                                      std::size_t& position, int* items, std::size_t wanted) {
  PlainKernel kernel;
  return scanner::scanRun(kernel, data, size, readable, position, items, wanted);
}

}  // namespace

std::size_t scanPlainIntegerRun(const char* data, std::size_t size, std::size_t readable,
                                std::size_t& position, int* items, std::size_t wanted) {
  if constexpr (isa::X86Kernels) {
    switch (isa::level()) {
      case isa::Level::Plain: break;
      case isa::Level::Avx512:
        if (isa::wideByteScanner()) return scanPlainIntegerRunAvx512(data, size, readable, position, items, wanted);
        [[fallthrough]];
      case isa::Level::Avx2: return scanPlainIntegerRunAvx2(data, size, readable, position, items, wanted);
    }
  }
  return scanPlainIntegerRunPlain(data, size, readable, position, items, wanted);
}

}  // namespace textio
