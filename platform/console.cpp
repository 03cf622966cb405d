// The console stand-in on a POSIX terminal.
#include "platform/console.h"

#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "platform/encoding.h"

namespace platform {
namespace {

ConsoleEncoding currentEncoding = ConsoleEncoding::Utf8;
std::FILE* inStream = nullptr;
std::FILE* outStream = nullptr;
std::FILE* errStream = nullptr;

std::FILE* in() { return inStream ? inStream : stdin; }
std::FILE* out() { return outStream ? outStream : stdout; }
std::FILE* err() { return errStream ? errStream : stderr; }

bool isShiftJisCodeset(const char* codeset) {
  static const char* const names[] = {"SHIFT_JIS", "SHIFT-JIS", "SJIS", "CP932", "WINDOWS-31J",
                                      "MS932"};
  for (const char* name : names)
    if (strcasecmp(codeset, name) == 0) return true;
  return false;
}

// Converts program bytes to the console encoding into `line`, followed by
// LF; bytes that do not convert are passed through unchanged rather than
// lost.
void toConsoleLine(std::string_view cp932, std::string& line) {
  if (currentEncoding == ConsoleEncoding::Cp932 || !cp932ToUtf8(cp932, line)) line.assign(cp932);
  line.push_back('\n');
}

// The line being written; it keeps its capacity from line to line.
std::string lineBuffer;

bool startsWithJa(const char* value) { return value && std::strncmp(value, "ja", 2) == 0; }

bool japaneseMessages() {
  const char* all = std::getenv("LC_ALL");
  if (all && *all) return startsWithJa(all);
  const char* messages = std::getenv("LC_MESSAGES");
  if (messages && *messages) return startsWithJa(messages);
  return startsWithJa(std::getenv("LANG"));
}

}  // namespace

bool consoleChooseEncoding(std::string& message) {
  const char* setting = std::getenv("VORLAN4_CONSOLE_ENCODING");
  if (setting) {
    if (strcasecmp(setting, "utf-8") == 0 || strcasecmp(setting, "utf8") == 0) {
      currentEncoding = ConsoleEncoding::Utf8;
      return true;
    }
    if (strcasecmp(setting, "cp932") == 0) {
      currentEncoding = ConsoleEncoding::Cp932;
      return true;
    }
    message = std::string("vorlan4: VORLAN4_CONSOLE_ENCODING must be utf-8 or cp932, not '") +
              setting + "'";
    return false;
  }
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  currentEncoding =
      codeset && isShiftJisCodeset(codeset) ? ConsoleEncoding::Cp932 : ConsoleEncoding::Utf8;
  return true;
}

void consoleSetEncoding(ConsoleEncoding encoding) { currentEncoding = encoding; }
ConsoleEncoding consoleEncoding() { return currentEncoding; }

void consoleUseStreams(std::FILE* input, std::FILE* output, std::FILE* error) {
  inStream = input;
  outStream = output;
  errStream = error;
}

void consoleIgnoreBrokenPipe() { std::signal(SIGPIPE, SIG_IGN); }

// Every line is flushed as it is finished: whoever reads the console (a
// person, or a program at the other end of a pipe) sees each line when the
// run has made it, and a run whose output cannot go on stops at that line.
int consoleWriteLine(std::string_view cp932Line) {
  std::string& line = lineBuffer;
  toConsoleLine(cp932Line, line);
  std::FILE* stream = out();
  errno = 0;
  if (std::fwrite(line.data(), 1, line.size(), stream) != line.size() || std::fflush(stream) != 0) {
    int error = errno ? errno : EIO;
    std::clearerr(stream);
    return error;
  }
  return 0;
}

ConsoleRead consoleReadLine(std::string& cp932Line, int& osError) {
  osError = 0;
  std::string raw;
  std::FILE* stream = in();
  int c;
  bool any = false;
  errno = 0;
  while ((c = std::getc(stream)) != EOF) {
    any = true;
    if (c == '\n') break;
    raw.push_back(static_cast<char>(c));
  }
  if (c == EOF) {
    if (std::ferror(stream)) {
      osError = errno ? errno : EIO;
      std::clearerr(stream);
      return ConsoleRead::Failed;
    }
    if (!any) return ConsoleRead::EndOfInput;
  }
  if (!raw.empty() && raw.back() == '\r') raw.pop_back();
  if (currentEncoding == ConsoleEncoding::Cp932) {
    cp932Line = raw;
    return ConsoleRead::Line;
  }
  if (!utf8ToCp932(raw, cp932Line)) return ConsoleRead::NotConvertible;
  return ConsoleRead::Line;
}

void consoleReportLine(std::string_view cp932Line) {
  std::string& line = lineBuffer;
  toConsoleLine(cp932Line, line);
  std::fwrite(line.data(), 1, line.size(), err());
  std::fflush(err());
}

bool consoleMessagesInJapanese() { return japaneseMessages(); }

void consoleEndNotice(int exitCode) {
  if (inStream || errStream) return;  // a test's own streams are never terminals
  if (!isatty(STDIN_FILENO) || !isatty(STDERR_FILENO)) return;
  std::string code = std::to_string(exitCode);
  std::string line;
  if (japaneseMessages()) {
    std::string cp932;
    // "ﾌﾟﾛｸﾞﾗﾑは終了しました. 終了ｺｰﾄﾞ = " in code page 932
    utf8ToCp932("\xef\xbe\x8c\xef\xbe\x9f\xef\xbe\x9b\xef\xbd\xb8\xef\xbe\x9e\xef\xbe\x97\xef\xbe"
                "\x91\xe3\x81\xaf\xe7\xb5\x82\xe4\xba\x86\xe3\x81\x97\xe3\x81\xbe\xe3\x81\x97\xe3"
                "\x81\x9f. \xe7\xb5\x82\xe4\xba\x86\xef\xbd\xba\xef\xbd\xb0\xef\xbe\x84\xef\xbe"
                "\x9e = ",
                cp932);
    line = cp932 + code;
  } else {
    line = "Program Terminated with exit code " + code;
  }
  consoleReportLine(line);
}

}  // namespace platform
