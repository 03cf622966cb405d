#include "textio/program_text.h"

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/encoding.h"

namespace textio {

std::string programText(const char* utf8) {
  // Each text is converted once; a run uses only a handful of them.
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
