#include "textio/program_text.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "platform/encoding.h"

namespace textio {
namespace {

// The conversions to code page 932 go one at a time: the runs of a batch ask
// for them side by side.
std::mutex conversionLock;

}  // namespace

std::string hostTextForProgram(std::string_view hostText) {
  const std::string escaped = platform::escapedControls(hostText);
  if (platform::consoleEncoding() == platform::ConsoleEncoding::Cp932) return escaped;
  std::string cp932;
  {
    const std::lock_guard<std::mutex> held(conversionLock);
    if (platform::utf8ToCp932(escaped, cp932)) return cp932;
  }
  std::string shown(escaped);
  for (char& byte : shown)
    if (static_cast<unsigned char>(byte) >= 0x80) byte = '?';
  return shown;
}

std::string controlsEscaped(std::string_view text) { return platform::escapedControls(text); }

std::string programText(const char* utf8) {
  // Each text is converted once; a run uses only a handful of them.
  const std::lock_guard<std::mutex> held(conversionLock);
  static std::vector<std::pair<std::string, std::string>> converted;
  for (const auto& [literal, cp932] : converted)
    if (literal == utf8) return cp932;
  std::string cp932;
  if (!platform::utf8ToCp932(utf8, cp932)) {
    std::fprintf(stderr, "vorlan4: internal text does not convert to code page 932: %s\n", utf8);
    std::abort();
  }
  converted.emplace_back(utf8, cp932);
  return cp932;
}

}  // namespace textio
