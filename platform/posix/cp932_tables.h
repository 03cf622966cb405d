// Code page 932 and Unicode: the tables of the POSIX build's converter
// (platform/posix/encoding.cpp), generated from glibc's CP932 converter.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::cp932 {

// Markers in SingleBytes and Pairs.
constexpr char16_t NoCharacter = 0xFFFF;
constexpr char16_t LeadByte = 0xFFFE;

// The lead bytes are 81-9F and E0-FC; a second byte lies in 40-FC.
constexpr int LeadBytes = 60;
constexpr int SecondBytes = 0xFC - 0x40 + 1;
constexpr int leadIndex(unsigned char b) { return b < 0xA0 ? b - 0x81 : b - 0xE0 + 31; }

// The code point of every byte, or NoCharacter, or LeadByte.
extern const char16_t SingleBytes[256];
// The code point of every lead byte and second byte, or NoCharacter, at
// [leadIndex(lead) * SecondBytes + (second - 0x40)].
extern const char16_t Pairs[LeadBytes * SecondBytes];

// The bytes of every code point from 80 to FFFF (a pair as lead * 256 +
// second; 0 where code page 932 lacks it) at
// EncodingBlocks[EncodingBlockOf[u >> 8]][u & 0xFF]. Below 80 every code
// point is its own byte; beyond FFFF none converts.
extern const std::uint8_t EncodingBlockOf[256];
extern const std::uint16_t EncodingBlocks[][256];
// The tag characters, which the conversion drops.
constexpr char32_t TagFirst = 0xE0000;
constexpr char32_t TagLast = 0xE007F;

}  // namespace platform::cp932
