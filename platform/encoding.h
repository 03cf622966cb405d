// Conversion between code page 932 (the program's own bytes) and UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Both return false when the input holds bytes that do not convert.
bool cp932ToUtf8(std::string_view cp932, std::string& utf8);
bool utf8ToCp932(std::string_view utf8, std::string& cp932);

}  // namespace platform
