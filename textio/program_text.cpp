#include "textio/program_text.h"

#include <cstdio>
#include <cstdlib>

#include "platform/encoding.h"

namespace textio {

std::string programText(const char* utf8) {
  std::string cp932;
  if (!platform::utf8ToCp932(utf8, cp932)) {
    std::fprintf(stderr, "vorlan4: internal text does not convert to code page 932: %s\n", utf8);
    std::abort();
  }
  return cp932;
}

}  // namespace textio
