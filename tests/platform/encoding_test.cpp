// Conversion between code page 932 and UTF-8.
#include <gtest/gtest.h>

#include "platform/encoding.h"

namespace {

TEST(Encoding, RoundTripKeepsBackslashesAndDoubleByteCharacters) {
  // 表 is 0x95 0x5C in code page 932: its second byte is a backslash byte
  const std::string cp932 = "d:\\data\\map\\\x95\x5C.txt";
  std::string utf8, back;
  ASSERT_TRUE(platform::cp932ToUtf8(cp932, utf8));
  EXPECT_EQ(utf8, "d:\\data\\map\\\xE8\xA1\xA8.txt");
  ASSERT_TRUE(platform::utf8ToCp932(utf8, back));
  EXPECT_EQ(back, cp932);
}

TEST(Encoding, RefusesBytesThatDoNotConvert) {
  std::string out;
  EXPECT_FALSE(platform::utf8ToCp932("\xC3\x28", out));        // invalid UTF-8
  EXPECT_FALSE(platform::utf8ToCp932("\xF0\x9F\x98\x80", out));  // no such character in 932
  EXPECT_FALSE(platform::cp932ToUtf8("\x81", out));              // a lone lead byte
  EXPECT_TRUE(platform::utf8ToCp932("", out));
  EXPECT_EQ(out, "");
}

}  // namespace
