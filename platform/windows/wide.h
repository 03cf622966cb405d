// Inside the Windows part of the platform layer: conversions to and from
// the UTF-16 of the wide-character API, all by the system's own converter.
#pragma once

#include <string>
#include <string_view>

namespace platform::windows {

constexpr unsigned CodePage932 = 932;

// Each returns false when the input holds something that does not convert
// (a byte sequence the code page lacks, a character code page 932 lacks, a
// lone surrogate).
bool cp932ToWide(std::string_view cp932, std::wstring& wide);
bool wideToCp932(std::wstring_view wide, std::string& cp932);
bool utf8ToWide(std::string_view utf8, std::wstring& wide);
bool wideToUtf8(std::wstring_view wide, std::string& utf8);

// The conversions for names and texts that have already been checked or
// come from the system: what does not convert becomes the converter's
// replacement character instead of failing.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);

// Writes `wide` to a console handle with WriteConsoleW, in pieces the
// console takes; returns 0 or the system's error code.
unsigned long writeConsoleWide(void* consoleHandle, std::wstring_view wide);

}  // namespace platform::windows
