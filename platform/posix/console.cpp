// The console on a POSIX terminal: standard streams, the terminal's
// encoding from the locale, LF line ends.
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
#include "platform/host.h"

namespace platform {
namespace {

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
  if (consoleEncoding() == ConsoleEncoding::Cp932 || !cp932ToUtf8(cp932, line))
    line.assign(cp932);
  line.push_back('\n');
}

// The line being written; it keeps its capacity from line to line.
std::string lineBuffer;

// False where the environment names the C locale or a UTF-8 one for the
// character type (LC_ALL, else LC_CTYPE, else LANG): its codeset is then not
// a Shift-JIS variant whether or not the locale is installed, and the locale
// need not be loaded to know it.
bool localeMayBeShiftJis() {
  const char* name = std::getenv("LC_ALL");
  if (!name || !*name) name = std::getenv("LC_CTYPE");
  if (!name || !*name) name = std::getenv("LANG");
  if (!name || !*name || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0) return false;
  const char* dot = std::strchr(name, '.');
  if (!dot) return true;
  const std::size_t length = std::strcspn(dot + 1, "@");
  return !((length == 5 && strncasecmp(dot + 1, "utf-8", 5) == 0) ||
           (length == 4 && strncasecmp(dot + 1, "utf8", 4) == 0));
}

bool startsWithJa(const char* value) { return value && std::strncmp(value, "ja", 2) == 0; }

}  // namespace

namespace host {

ConsoleEncoding defaultConsoleEncoding() {
  if (!localeMayBeShiftJis()) return ConsoleEncoding::Utf8;
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  return codeset && isShiftJisCodeset(codeset) ? ConsoleEncoding::Cp932 : ConsoleEncoding::Utf8;
}

bool endNoticeWanted() {
  if (inStream || errStream) return false;  // a test's own streams are never terminals
  return isatty(STDIN_FILENO) && isatty(STDERR_FILENO);
}

bool japaneseMessages() {
  const char* all = std::getenv("LC_ALL");
  if (all && *all) return startsWithJa(all);
  const char* messages = std::getenv("LC_MESSAGES");
  if (messages && *messages) return startsWithJa(messages);
  return startsWithJa(std::getenv("LANG"));
}

}  // namespace host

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
  return consoleLineFromBytes(raw, cp932Line);
}

void consoleReportLine(std::string_view cp932Line) {
  std::string& line = lineBuffer;
  toConsoleLine(cp932Line, line);
  std::fwrite(line.data(), 1, line.size(), err());
  std::fflush(err());
}

std::string systemErrorText(int osError) { return std::strerror(osError); }

// The condition value is C0000000 + number; a POSIX exit status keeps its
// low byte, which is the number itself.
int failureExitStatus(int number) { return number & 0xFF; }

std::string failureExitStatusForHelp() { return "the failure number"; }

std::string defaultConsoleEncodingForHelp() { return "the locale's"; }

}  // namespace platform
