// Conversion between code page 932 and UTF-8 through iconv. The name "CP932"
// is used on purpose: glibc's "SHIFT_JIS" maps byte 0x5C to the yen sign,
// which would turn every backslash of a path into one.
#include "platform/encoding.h"

#include <iconv.h>

#include <cerrno>

namespace platform {
namespace {

bool convert(const char* to, const char* from, std::string_view in, std::string& out) {
  out.clear();
  if (in.empty()) return true;
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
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
  iconv_close(cd);
  return ok;
}

}  // namespace

bool cp932ToUtf8(std::string_view cp932, std::string& utf8) {
  return convert("UTF-8", "CP932", cp932, utf8);
}

bool utf8ToCp932(std::string_view utf8, std::string& cp932) {
  return convert("CP932", "UTF-8", utf8, cp932);
}

}  // namespace platform
