// The console on Windows. A standard stream that is a console is written
// with WriteConsoleW and read with ReadConsoleW, in the console's own
// characters, so the program's lines show correctly whatever the console's
// code page. A stream redirected to a file or a pipe carries the program's
// code page 932 bytes as they are, or UTF-8 where VORLAN4_CONSOLE_ENCODING
// asks for it, with CR LF line ends, in binary mode.
#include "platform/console.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>

#include "platform/encoding.h"
#include "platform/host.h"
#include "platform/windows/wide.h"

namespace platform {
namespace {

std::FILE* inStream = nullptr;
std::FILE* outStream = nullptr;
std::FILE* errStream = nullptr;

std::FILE* in() { return inStream ? inStream : stdin; }
std::FILE* out() { return outStream ? outStream : stdout; }
std::FILE* err() { return errStream ? errStream : stderr; }

HANDLE handleOf(std::FILE* stream) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
}

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && ::GetConsoleMode(handle, &mode);
}

// The line being written; it keeps its capacity from line to line.
std::string lineBuffer;
std::wstring wideBuffer;

int writeToConsole(HANDLE handle, std::string_view cp932) {
  std::wstring& wide = wideBuffer;
  // Bytes that do not convert are shown as the converter's replacement
  // rather than lost.
  if (!windows::cp932ToWide(cp932, wide)) {
    wide.resize(cp932.size());
    const int size = ::MultiByteToWideChar(windows::CodePage932, 0, cp932.data(),
                                           static_cast<int>(cp932.size()), wide.data(),
                                           static_cast<int>(wide.size()));
    wide.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
  }
  wide += L"\r\n";
  return static_cast<int>(windows::writeConsoleWide(handle, wide));
}

int writeToFile(HANDLE handle, std::string_view cp932) {
  std::string& line = lineBuffer;
  if (consoleEncoding() == ConsoleEncoding::Cp932 || !cp932ToUtf8(cp932, line)) line.assign(cp932);
  line += "\r\n";
  std::string_view rest = line;
  while (!rest.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1u << 20));
    if (!::WriteFile(handle, rest.data(), chunk, &written, nullptr)) return ::GetLastError();
    if (written == 0) return ERROR_WRITE_FAULT;
    rest.remove_prefix(written);
  }
  return 0;
}

int writeLine(std::FILE* stream, std::string_view cp932) {
  std::fflush(stream);  // whatever the C run-time holds goes first
  const HANDLE handle = handleOf(stream);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return ERROR_INVALID_HANDLE;
  return isConsole(handle) ? writeToConsole(handle, cp932) : writeToFile(handle, cp932);
}

// A line typed at the console, up to Enter. A line that begins with Ctrl+Z
// is the end of input, as the system's own programs take it.
ConsoleRead readFromConsole(HANDLE handle, std::string& cp932Line, int& osError) {
  std::wstring typed;
  wchar_t chunk[512];
  for (;;) {
    DWORD got = 0;
    if (!::ReadConsoleW(handle, chunk, sizeof chunk / sizeof chunk[0], &got, nullptr)) {
      osError = static_cast<int>(::GetLastError());
      return ConsoleRead::Failed;
    }
    if (got == 0) {
      if (typed.empty()) return ConsoleRead::EndOfInput;
      break;
    }
    typed.append(chunk, got);
    if (typed.back() == L'\n') break;
  }
  if (!typed.empty() && typed.front() == L'\x1A') return ConsoleRead::EndOfInput;
  if (!typed.empty() && typed.back() == L'\n') typed.pop_back();
  if (!typed.empty() && typed.back() == L'\r') typed.pop_back();
  if (!windows::wideToCp932(typed, cp932Line)) return ConsoleRead::NotConvertible;
  return ConsoleRead::Line;
}

// Standard input redirected: read in binary mode, so that the system neither
// drops a CR nor stops at 0x1A.
ConsoleRead readFromFile(std::FILE* stream, std::string& cp932Line, int& osError) {
  static std::FILE* binary = nullptr;
  if (binary != stream) {
    ::_setmode(::_fileno(stream), _O_BINARY);
    binary = stream;
  }
  std::string raw;
  int c;
  bool any = false;
  _doserrno = 0;
  while ((c = std::getc(stream)) != EOF) {
    any = true;
    if (c == '\n') break;
    raw.push_back(static_cast<char>(c));
  }
  if (c == EOF) {
    if (std::ferror(stream)) {
      osError = _doserrno ? static_cast<int>(_doserrno) : ERROR_READ_FAULT;
      std::clearerr(stream);
      return ConsoleRead::Failed;
    }
    if (!any) return ConsoleRead::EndOfInput;
  }
  return consoleLineFromBytes(raw, cp932Line);
}

}  // namespace

namespace host {

// Redirected streams carry what the original wrote: code page 932.
ConsoleEncoding defaultConsoleEncoding() { return ConsoleEncoding::Cp932; }

bool endNoticeWanted() {
  if (inStream || errStream) return false;  // a test's own streams are never consoles
  return isConsole(::GetStdHandle(STD_INPUT_HANDLE)) &&
         isConsole(::GetStdHandle(STD_ERROR_HANDLE));
}

bool japaneseMessages() { return PRIMARYLANGID(::GetUserDefaultUILanguage()) == LANG_JAPANESE; }

}  // namespace host

void consoleUseStreams(std::FILE* input, std::FILE* output, std::FILE* error) {
  inStream = input;
  outStream = output;
  errStream = error;
}

// A write to a closed pipe fails on Windows; there is no signal to ignore.
void consoleIgnoreBrokenPipe() {}

int consoleWriteLine(std::string_view cp932Line) { return writeLine(out(), cp932Line); }

ConsoleRead consoleReadLine(std::string& cp932Line, int& osError) {
  osError = 0;
  std::FILE* stream = in();
  const HANDLE handle = handleOf(stream);
  if (isConsole(handle)) return readFromConsole(handle, cp932Line, osError);
  return readFromFile(stream, cp932Line, osError);
}

void consoleReportLine(std::string_view cp932Line) { writeLine(err(), cp932Line); }

// The system's text in the user's language, without its line end.
std::string systemErrorText(int osError) {
  wchar_t* text = nullptr;
  const DWORD size = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(osError), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring wide = size > 0 && text ? std::wstring(text, size) : std::wstring();
  if (text) ::LocalFree(text);
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' '))
    wide.pop_back();
  if (wide.empty()) return "error " + std::to_string(static_cast<unsigned>(osError));
  std::string cp932;
  if (windows::wideToCp932(wide, cp932)) return cp932;
  return hostTextForReport(windows::narrow(wide));
}

// The whole condition value, C0000000 + number.
int failureExitStatus(int number) { return static_cast<int>(0xC0000000u + static_cast<unsigned>(number)); }

std::string failureExitStatusForHelp() {
  char base[16];
  std::snprintf(base, sizeof base, "%08X", static_cast<unsigned>(failureExitStatus(0)));
  return std::string("hexadecimal ") + base + " plus the failure number";
}

// Redirected streams carry the program's own code page 932 unless asked for
// UTF-8; a console shows every character whatever the setting.
std::string defaultConsoleEncodingForHelp() { return "cp932"; }

}  // namespace platform
