// Conversion between code page 932 and UTF-8 through iconv. The name "CP932"
// is used on purpose: glibc's "SHIFT_JIS" maps byte 0x5C to the yen sign,
// which would turn every backslash of a path into one.
//
// Each direction's descriptor is opened at its first use and kept for the
// rest of the run (opening one looks up and loads the conversion module);
// every conversion starts from the descriptor's initial state.
#include "platform/encoding.h"

#include <iconv.h>

#include <cerrno>

namespace platform {
namespace {

const iconv_t NotOpen = reinterpret_cast<iconv_t>(-1);

struct Converter {
  const char* to;
  const char* from;
  iconv_t cd = NotOpen;
};

Converter cp932ToUtf8Converter{"UTF-8", "CP932"};
Converter utf8ToCp932Converter{"CP932", "UTF-8"};

bool convert(Converter& converter, std::string_view in, std::string& out) {
  out.clear();
  if (in.empty()) return true;
  if (converter.cd == NotOpen) converter.cd = iconv_open(converter.to, converter.from);
  iconv_t cd = converter.cd;
  if (cd == NotOpen) return false;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
  out.resize(in.size() * 4 + 16);
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  bool ok = true;
  while (srcLeft > 0) {
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    if (r == static_cast<size_t>(-1)) {
      if (errno == E2BIG) {
        size_t used = out.size() - dstLeft;
        out.resize(out.size() * 2);
        dst = out.data() + used;
        dstLeft = out.size() - used;
        continue;
      }
      ok = false;  // EILSEQ or EINVAL: bytes that do not convert
      break;
    }
  }
  if (ok && iconv(cd, nullptr, nullptr, &dst, &dstLeft) == static_cast<size_t>(-1)) ok = false;
  out.resize(out.size() - dstLeft);
  return ok;
}

}  // namespace

bool cp932ToUtf8(std::string_view cp932, std::string& utf8) {
  return convert(cp932ToUtf8Converter, cp932, utf8);
}

bool utf8ToCp932(std::string_view utf8, std::string& cp932) {
  return convert(utf8ToCp932Converter, utf8, cp932);
}

}  // namespace platform
