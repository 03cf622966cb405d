// Conversion between code page 932 and UTF-8, with tables made from glibc's
// "CP932" converter (platform/posix/cp932_tables.cpp): the same results as
// iconv, without looking up and loading a conversion module at every start.
// "CP932" and not "SHIFT_JIS": the latter maps byte 0x5C to the yen sign,
// which would turn every backslash of a path into one.
//
// Both directions refuse what iconv refuses: a byte or pair that code page
// 932 does not define, a lead byte at the end, a code point it lacks, and
// UTF-8 that is not well formed (overlong forms, surrogates, code points
// beyond 10FFFF, cut sequences). Like iconv, they drop the tag characters.
#include "platform/encoding.h"

#include <cstdint>

#include "platform/posix/cp932_tables.h"

namespace platform {
namespace {

void appendUtf8(char32_t u, std::string& out) {
  if (u < 0x80) {
    out.push_back(static_cast<char>(u));
  } else if (u < 0x800) {
    out.push_back(static_cast<char>(0xC0 | u >> 6));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | u >> 12));
    out.push_back(static_cast<char>(0x80 | (u >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  }
}

// The next well-formed UTF-8 sequence at `in[i]`, or -1.
long nextCodePoint(std::string_view in, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(in[k]); };
  const unsigned char first = byte(i);
  if (first < 0x80) {
    ++i;
    return first;
  }
  int length;
  char32_t u;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2;
    u = first & 0x1F;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    u = first & 0x0F;
    if (first == 0xE0) low = 0xA0;   // overlong
    if (first == 0xED) high = 0x9F;  // surrogates
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    u = first & 0x07;
    if (first == 0xF0) low = 0x90;   // overlong
    if (first == 0xF4) high = 0x8F;  // beyond 10FFFF
  } else {
    return -1;
  }
  if (in.size() - i < static_cast<std::size_t>(length)) return -1;
  for (int k = 1; k < length; ++k) {
    const unsigned char c = byte(i + k);
    if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return -1;
    u = u << 6 | (c & 0x3F);
  }
  i += length;
  return static_cast<long>(u);
}

// Whether `text` is ASCII alone, which both directions keep as it is.
bool isAscii(std::string_view text) {
  unsigned char high = 0;
  for (const char c : text) high |= static_cast<unsigned char>(c);
  return high < 0x80;
}

}  // namespace

bool cp932ToUtf8(std::string_view cp932, std::string& utf8) {
  if (isAscii(cp932)) {
    utf8.assign(cp932);
    return true;
  }
  utf8.clear();
  utf8.reserve(cp932.size() * 3 / 2 + 8);
  for (std::size_t i = 0; i < cp932.size(); ++i) {
    const auto b = static_cast<unsigned char>(cp932[i]);
    if (b < 0x80) {
      utf8.push_back(static_cast<char>(b));
      continue;
    }
    char16_t u = cp932::SingleBytes[b];
    if (u == cp932::LeadByte) {
      if (++i == cp932.size()) return false;
      const auto second = static_cast<unsigned char>(cp932[i]);
      if (second < 0x40 || second > 0xFC) return false;
      u = cp932::Pairs[cp932::leadIndex(b) * cp932::SecondBytes + (second - 0x40)];
    }
    if (u == cp932::NoCharacter) return false;
    appendUtf8(u, utf8);
  }
  return true;
}

bool utf8ToCp932(std::string_view utf8, std::string& cp932) {
  if (isAscii(utf8)) {
    cp932.assign(utf8);
    return true;
  }
  cp932.clear();
  cp932.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const long u = nextCodePoint(utf8, i);
    if (u < 0) return false;
    if (u < 0x80) {
      cp932.push_back(static_cast<char>(u));
      continue;
    }
    if (u >= static_cast<long>(cp932::TagFirst) && u <= static_cast<long>(cp932::TagLast)) continue;
    if (u > 0xFFFF) return false;
    const std::uint16_t bytes = cp932::EncodingBlocks[cp932::EncodingBlockOf[u >> 8]][u & 0xFF];
    if (bytes == 0) return false;
    if (bytes > 0xFF) cp932.push_back(static_cast<char>(bytes >> 8));
    cp932.push_back(static_cast<char>(bytes & 0xFF));
  }
  return true;
}

}  // namespace platform
