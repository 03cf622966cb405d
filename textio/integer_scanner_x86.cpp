// The reader's scanner with AVX2 and AVX-512: the kernels of its loop
// (textio/integer_scanner_loop.h).
#include "textio/integer_scanner_x86.h"

#include <immintrin.h>

#include "textio/integer_scanner_loop.h"

namespace textio {

// The kernels, compiled for their instruction sets; the entry points below
// (declared without the instruction set, which the callers do not have) call them.
namespace x86 {
namespace {

// `x` moved up by `Shift` bytes (toward higher addresses), the top `Shift`
// bytes of `before` (the sixteen bytes in front of it) coming in below.
template <int Shift>
__attribute__((target("avx2"), always_inline)) inline __m128i shiftedIn(__m128i x, __m128i before) {
  return _mm_alignr_epi8(x, before, 16 - Shift);
}

// The AVX2 kernel: the masks and, at each byte, the value of the run of one
// to four digits that ends there (the byte before the sixty-four counting as
// a blank): the digit, plus ten times the digit before it (0 for a blank),
// plus a hundred times the pair of digits that ends two bytes back where
// both bytes in between are digits. Runs of five or more digits give no
// meaningful value. Sixteen bytes to a register: the bytes come in from the
// sixteen before without crossing the halves of a 256-bit register, which is
// slow on some processors, and the values are stored in order as they are made.
struct Avx2Kernel {
  alignas(16) std::uint16_t values[64];

  __attribute__((target("avx2"))) ByteClasses classify(const char* bytes) {
    const __m128i tenfold = _mm_setr_epi8(0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 0, 0, 0, 0, 0, 0);
    const __m128i weights = _mm_set1_epi16(0x6401);  // 1 for the pair, 100 for the one before
    std::uint64_t blank = 0, digit = 0;
    __m128i digitsBefore = _mm_setzero_si128();
    __m128i isDigitBefore = _mm_setzero_si128();
    __m128i pairsBefore = _mm_setzero_si128();
    __m128i twoBefore = _mm_setzero_si128();
    for (int part = 0; part < 4; ++part) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
      const __m128i offsets = _mm_sub_epi8(v, _mm_set1_epi8('0'));
      const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(offsets, _mm_set1_epi8(9)), offsets);
      blank |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(
                   _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t')))))}
               << (16 * part);
      digit |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(isDigit))} << (16 * part);

      const __m128i digits = _mm_and_si128(offsets, isDigit);
      const __m128i pairs = _mm_add_epi8(digits, _mm_shuffle_epi8(tenfold, shiftedIn<1>(digits, digitsBefore)));
      // Where a byte and the one before it are digits.
      const __m128i two = _mm_and_si128(isDigit, shiftedIn<1>(isDigit, isDigitBefore));
      const __m128i hundreds = _mm_and_si128(shiftedIn<2>(pairs, pairsBefore), shiftedIn<1>(two, twoBefore));
      _mm_store_si128(reinterpret_cast<__m128i*>(values + 16 * part),
                      _mm_maddubs_epi16(_mm_unpacklo_epi8(pairs, hundreds), weights));
      _mm_store_si128(reinterpret_cast<__m128i*>(values + 16 * part + 8),
                      _mm_maddubs_epi16(_mm_unpackhi_epi8(pairs, hundreds), weights));
      digitsBefore = digits;
      isDigitBefore = isDigit;
      pairsBefore = pairs;
      twoBefore = two;
    }
    return ByteClasses{blank, digit, 0, 0};
  }

  __attribute__((target("avx2"))) void addSigns(const char* bytes, ByteClasses& classes) {
    for (int part = 0; part < 4; ++part) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
      const __m128i isMinus = _mm_cmpeq_epi8(v, _mm_set1_epi8('-'));
      const __m128i isSign = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('+')), isMinus);
      classes.sign |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(isSign))} << (16 * part);
      classes.minus |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(isMinus))} << (16 * part);
    }
  }

  // (Every processor with AVX2 has POPCNT.)
  __attribute__((target("avx2,popcnt"))) std::size_t takeShort(const char*, std::uint64_t, std::uint64_t ends,
                                                              std::size_t room, int* items, unsigned& end) {
    std::size_t count = static_cast<std::size_t>(_mm_popcnt_u64(ends));
    if (count > room) count = room;
    std::size_t taken = 0;
    for (; taken + 2 <= count; taken += 2) {  // two at a time
      const unsigned first = static_cast<unsigned>(__builtin_ctzll(ends));
      ends &= ends - 1;
      end = static_cast<unsigned>(__builtin_ctzll(ends));
      ends &= ends - 1;
      items[taken] = values[first];
      items[taken + 1] = values[end];
    }
    if (taken < count) {
      end = static_cast<unsigned>(__builtin_ctzll(ends));
      items[taken++] = values[end];
    }
    return taken;
  }
};

// The values of the tokens of one to four digits (the sixty-four bytes
// at `bytes` hold digits and blanks only, `starts` and `ends` mark the first
// and last byte of each token), sixteen at a time: each token's digits are
// gathered into a four-byte slot, right-aligned with zeros in front, and the
// slots are multiplied out by pairs of digits and pairs of pairs. Returns
// the number of tokens, or 0 with nothing stored when they are more than
// `room`.
__attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,popcnt"))) inline unsigned
shortIntegersOfBlock(const char* bytes, std::uint64_t starts, std::uint64_t ends, std::size_t room,
                     int* items) {
  const unsigned count = static_cast<unsigned>(_mm_popcnt_u64(starts));
  if (count > room) return 0;
  alignas(64) static constexpr unsigned char Positions[64] = {
      0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
      22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
      44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};
  alignas(64) static constexpr unsigned char Slots[64] = {
      0, 0, 0, 0, 1, 1, 1, 1, 2,  2,  2,  2,  3,  3,  3,  3,  4,  4,  4,  4,  5,  5,
      5, 5, 6, 6, 6, 6, 7, 7, 7,  7,  8,  8,  8,  8,  9,  9,  9,  9,  10, 10, 10, 10,
      11, 11, 11, 11, 12, 12, 12, 12, 13, 13, 13, 13, 14, 14, 14, 14, 15, 15, 15, 15};
  const __m512i text = _mm512_loadu_si512(bytes);
  const __m512i positions = _mm512_load_si512(Positions);
  const __m512i startAt = _mm512_maskz_compress_epi8(starts, positions);
  const __m512i endAt = _mm512_maskz_compress_epi8(ends, positions);
  const __m512i back = _mm512_set1_epi32(0x00010203);  // slot byte b is 3 - b before the end
  const __m512i zero = _mm512_set1_epi8('0');
  const __m512i tens = _mm512_set1_epi16(0x010A);         // 10, 1
  const __m512i hundreds = _mm512_set1_epi32(0x00010064);  // 100, 1
  __m512i slots = _mm512_load_si512(Slots);
  for (unsigned first = 0; first < count; first += 16) {
    const __m512i end = _mm512_maskz_permutexvar_epi8(~__mmask64{0}, slots, endAt);
    const __m512i start = _mm512_maskz_permutexvar_epi8(~__mmask64{0}, slots, startAt);
    const __m512i from = _mm512_sub_epi8(end, back);
    const __mmask64 inToken = _mm512_cmpge_epi8_mask(from, start);
    const __m512i digits = _mm512_maskz_sub_epi8(
        inToken, _mm512_maskz_permutexvar_epi8(inToken, from, text), zero);
    const __m512i values =
        _mm512_madd_epi16(_mm512_maddubs_epi16(digits, tens), hundreds);
    const unsigned left = count - first;
    const __mmask16 store = left >= 16 ? __mmask16{0xFFFF}
                                       : static_cast<__mmask16>((1U << left) - 1);
    _mm512_mask_storeu_epi32(items + first, store, values);
    slots = _mm512_add_epi8(slots, _mm512_set1_epi8(16));
  }
  return count;
}

// The masks, signs included, from one load.
__attribute__((target("avx512f,avx512bw"))) inline ByteClasses classifyWide(const char* bytes) {
  const __m512i v = _mm512_loadu_si512(bytes);
  const __m512i digit = _mm512_sub_epi8(v, _mm512_set1_epi8('0'));
  const __mmask64 minus = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('-'));
  return ByteClasses{_mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(' ')) |
                         _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\t')),
                     _mm512_cmple_epu8_mask(digit, _mm512_set1_epi8(9)),
                     _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('+')) | minus, minus};
}

// The AVX-512 kernel: the masks from one load, and the short tokens sixteen
// at a time by byte shuffles.
struct Avx512Kernel {
  __attribute__((target("avx512f,avx512bw"))) ByteClasses classify(const char* bytes) {
    return classifyWide(bytes);
  }
  void addSigns(const char*, ByteClasses&) {}  // classify has them
  __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,popcnt"))) std::size_t takeShort(
      const char* bytes, std::uint64_t starts, std::uint64_t ends, std::size_t room, int* items, unsigned& end) {
    const unsigned count = shortIntegersOfBlock(bytes, starts, ends, room, items);
    if (count != 0) end = 63U - static_cast<unsigned>(__builtin_clzll(ends));
    return count;
  }
};

}  // namespace

__attribute__((flatten, target("avx2,popcnt"))) std::size_t scanPlainIntegerRunAvx2(
    const char* data, std::size_t size, std::size_t readable, std::size_t& position, int* items,
    std::size_t wanted) {
  Avx2Kernel kernel;
  return scanner::scanRun(kernel, data, size, readable, position, items, wanted);
}

__attribute__((flatten, target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,popcnt"))) std::size_t
scanPlainIntegerRunAvx512(const char* data, std::size_t size, std::size_t readable, std::size_t& position,
                          int* items, std::size_t wanted) {
  Avx512Kernel kernel;
  return scanner::scanRun(kernel, data, size, readable, position, items, wanted);
}

}  // namespace x86

std::size_t scanPlainIntegerRunAvx2(const char* data, std::size_t size, std::size_t readable,
                                    std::size_t& position, int* items, std::size_t wanted) {
  return x86::scanPlainIntegerRunAvx2(data, size, readable, position, items, wanted);
}
std::size_t scanPlainIntegerRunAvx512(const char* data, std::size_t size, std::size_t readable,
                                      std::size_t& position, int* items, std::size_t wanted) {
  return x86::scanPlainIntegerRunAvx512(data, size, readable, position, items, wanted);
}

}  // namespace textio
