// The POSIX converter's tables against glibc's own CP932 converter: every
// byte, every pair, every code point, and malformed UTF-8.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <string>

#include "platform/encoding.h"

namespace {

// What iconv makes of `in`, or false where it refuses it.
bool iconvConvert(const char* to, const char* from, const std::string& in, std::string& out) {
  // iconv_open takes the target encoding first and the source second, the reverse of how a
  // conversion is usually read.
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // Four output bytes for each input byte leave room for either direction, since a one-byte
  // half-width kana becomes three bytes of UTF-8. A full buffer can therefore not pass for a
  // refusal.
  out.assign(in.size() * 4 + 16, '\0');
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  // The second call, with no input, flushes what the converter still holds. It runs only if the
  // first succeeded; input that ends inside a character already fails there.
  bool ok = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1) &&
            iconv(cd, nullptr, nullptr, &dst, &dstLeft) != static_cast<size_t>(-1);
  iconv_close(cd);
  out.resize(out.size() - dstLeft);
  return ok;
}

// Spreads the bits over one to four bytes: U+8868 gives 0xE8, 0xA1, 0xA8. Surrogates are not
// checked here, so the caller leaves them out.
std::string utf8Of(char32_t u) {
  std::string s;
  if (u < 0x80) {
    s += static_cast<char>(u);
  } else if (u < 0x800) {
    s += static_cast<char>(0xC0 | u >> 6);
    s += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    s += static_cast<char>(0xE0 | u >> 12);
    s += static_cast<char>(0x80 | (u >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | u >> 18);
    s += static_cast<char>(0x80 | (u >> 12 & 0x3F));
    s += static_cast<char>(0x80 | (u >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (u & 0x3F));
  }
  return s;
}

// The verdicts must agree first; the outputs are compared only where both accept, because a
// refused conversion may leave a partial result. ASSERT returns from this helper alone, so the
// caller's loop goes on to its next input.
void expectSameAsIconv(const char* to, const char* from, const std::string& in,
                       bool (*ours)(std::string_view, std::string&)) {
  std::string expected, got;
  const bool iconvOk = iconvConvert(to, from, in, expected);
  const bool ourOk = ours(in, got);
  std::string hex;
  for (unsigned char c : in) {
    hex += "0123456789ABCDEF"[c >> 4];
    hex += "0123456789ABCDEF"[c & 15];
    hex += ' ';
  }
  ASSERT_EQ(ourOk, iconvOk) << from << " bytes " << hex;
  if (ourOk) {
    ASSERT_EQ(got, expected) << from << " bytes " << hex;
  }
}

TEST(EncodingTables, EveryByteAndPairDecodesAsIconvDoes) {
  for (int b = 0; b < 256; ++b) {
    // alone, and between ASCII letters
    expectSameAsIconv("UTF-8", "CP932", std::string(1, static_cast<char>(b)), platform::cp932ToUtf8);
    // The letters show where decoding resumes: 'b' is 0x62, which can also be the second byte of a
    // pair, so a lead byte takes it along.
    const char between[] = {'a', static_cast<char>(b), 'b'};
    expectSameAsIconv("UTF-8", "CP932", std::string(between, 3), platform::cp932ToUtf8);
    for (int second = 0; second < 256; ++second)
      expectSameAsIconv("UTF-8", "CP932", {static_cast<char>(b), static_cast<char>(second)},
                        platform::cp932ToUtf8);
  }
}

TEST(EncodingTables, EveryCodePointEncodesAsIconvDoes) {
  for (char32_t u = 0; u <= 0x10FFFF; ++u) {
    // Surrogates have no well-formed UTF-8.
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    expectSameAsIconv("CP932", "UTF-8", utf8Of(u), platform::utf8ToCp932);
  }
}

TEST(EncodingTables, MalformedUtf8IsRefusedAsIconvRefusesIt) {
  // Stray continuation bytes, overlong forms, surrogates, cut sequences and values above U+10FFFF.
  // The last entry starts with valid text, so converting a good beginning must not count as
  // success.
  const char* const cases[] = {
      "\x80",             "\xBF",         "\xC0\xAF",         "\xC1\xBF",     "\xC2",
      "\xC2\x41",         "\xE0\x80\xAF", "\xE0\x9F\xBF",     "\xE3\x81",     "\xED\xA0\x80",
      "\xED\xBF\xBF",     "\xEF\xBF",     "\xF0\x80\x80\xAF", "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80",
      "\xF5\x80\x80\x80", "\xF8\x88\x80\x80\x80", "\xFE",     "\xFF",         "\xE3\x81\x82\x80",
      "a\xE3\x81\x82z\xC3",
  };
  for (const char* c : cases) expectSameAsIconv("CP932", "UTF-8", c, platform::utf8ToCp932);
}

}  // namespace
