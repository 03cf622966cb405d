// Conversion between code page 932 and UTF-8 on Windows: both through UTF-16
// with the system's own converters (MultiByteToWideChar and
// WideCharToMultiByte for code page 932, whatever the ANSI code page of the
// system is).
#include "platform/encoding.h"

#include <windows.h>

#include <climits>

#include "platform/windows/wide.h"

namespace platform {
namespace windows {
namespace {

// Converts in two calls: the first, without a buffer, asks for the length, the second fills
// exactly that many units. The explicit input length keeps a terminator out of the count.
bool toWide(unsigned codePage, std::string_view in, std::wstring& out, DWORD flags) {
  out.clear();
  // The system call treats a zero length as an error, so empty text is answered here.
  if (in.empty()) return true;
  if (in.size() > INT_MAX / 2) return false;
  const int inSize = static_cast<int>(in.size());
  const int size = ::MultiByteToWideChar(codePage, flags, in.data(), inSize, nullptr, 0);
  if (size <= 0) return false;
  out.resize(static_cast<std::size_t>(size));
  return ::MultiByteToWideChar(codePage, flags, in.data(), inSize, out.data(), size) == size;
}

bool fromWide(unsigned codePage, std::wstring_view in, std::string& out, DWORD flags,
              bool checkDefault) {
  out.clear();
  if (in.empty()) return true;
  if (in.size() > INT_MAX / 4) return false;
  const int inSize = static_cast<int>(in.size());
  BOOL usedDefault = FALSE;
  // For UTF-8 the system call refuses a used-default pointer, so only the code page 932 conversion
  // passes one.
  BOOL* used = checkDefault ? &usedDefault : nullptr;
  const int size =
      ::WideCharToMultiByte(codePage, flags, in.data(), inSize, nullptr, 0, nullptr, used);
  // One default character put in for a character that does not convert refuses the whole text.
  if (size <= 0 || usedDefault) return false;
  out.resize(static_cast<std::size_t>(size));
  return ::WideCharToMultiByte(codePage, flags, in.data(), inSize, out.data(), size, nullptr,
                               used) == size &&
         !usedDefault;
}

}  // namespace

bool cp932ToWide(std::string_view cp932, std::wstring& wide) {
  return toWide(CodePage932, cp932, wide, MB_ERR_INVALID_CHARS);
}

// No best fit: a character that code page 932 lacks is refused, never
// replaced by a look-alike.
bool wideToCp932(std::wstring_view wide, std::string& cp932) {
  return fromWide(CodePage932, wide, cp932, WC_NO_BEST_FIT_CHARS, true);
}

bool utf8ToWide(std::string_view utf8, std::wstring& wide) {
  return toWide(CP_UTF8, utf8, wide, MB_ERR_INVALID_CHARS);
}

bool wideToUtf8(std::wstring_view wide, std::string& utf8) {
  return fromWide(CP_UTF8, wide, utf8, WC_ERR_INVALID_CHARS, false);
}

// Without the error flag malformed bytes become replacement characters, so a damaged name or
// message still gives text to show or open.
std::wstring widen(std::string_view utf8) {
  std::wstring wide;
  toWide(CP_UTF8, utf8, wide, 0);
  return wide;
}

std::string narrow(std::wstring_view wide) {
  std::string utf8;
  fromWide(CP_UTF8, wide, utf8, 0, false);
  return utf8;
}

// Writes at most 8192 units a call and goes on from what was taken: 10000 units go as 8192 and
// 1808. Returns 0 or the Windows error.
unsigned long writeConsoleWide(void* consoleHandle, std::wstring_view wide) {
  const HANDLE handle = static_cast<HANDLE>(consoleHandle);
  std::wstring_view rest = wide;
  while (!rest.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(rest.size() < 8192 ? rest.size() : 8192);
    if (!::WriteConsoleW(handle, rest.data(), chunk, &written, nullptr)) return ::GetLastError();
    // A call that succeeds but takes nothing would otherwise repeat for ever.
    if (written == 0) return ERROR_WRITE_FAULT;
    rest.remove_prefix(written);
  }
  return 0;
}

}  // namespace windows

bool cp932ToUtf8(std::string_view cp932, std::string& utf8) {
  std::wstring wide;
  if (!windows::cp932ToWide(cp932, wide)) {
    // Callers reuse the output string from line to line, so a refusal must not leave the previous
    // line in it.
    utf8.clear();
    return false;
  }
  return windows::wideToUtf8(wide, utf8);
}

bool utf8ToCp932(std::string_view utf8, std::string& cp932) {
  std::wstring wide;
  if (!windows::utf8ToWide(utf8, wide)) {
    cp932.clear();
    return false;
  }
  return windows::wideToCp932(wide, cp932);
}

}  // namespace platform
