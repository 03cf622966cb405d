// The console on every system: the encoding setting and the end-of-run
// notice. Writing and reading lines is the system part's (platform/posix or
// platform/windows).
#include "platform/console.h"

#include <cstdlib>

#include "platform/encoding.h"
#include "platform/host.h"

namespace platform {
namespace {

// Shared by the whole process: consoleChooseEncoding and consoleSetEncoding write it, and
// consoleLineFromBytes reads it through consoleEncoding. UTF-8 holds until one of them is called.
ConsoleEncoding currentEncoding = ConsoleEncoding::Utf8;

}  // namespace

bool consoleChooseEncoding(std::string& message) {
  const char* setting = std::getenv("VORLAN4_CONSOLE_ENCODING");
  if (setting) {
    if (asciiCaseEqual(setting, "utf-8") || asciiCaseEqual(setting, "utf8")) {
      currentEncoding = ConsoleEncoding::Utf8;
      return true;
    }
    if (asciiCaseEqual(setting, "cp932")) {
      currentEncoding = ConsoleEncoding::Cp932;
      return true;
    }
    // Only an unset variable falls through to the system's default; one set to an empty text ends
    // here too. The encoding in force stays as it was.
    message = std::string("vorlan4: VORLAN4_CONSOLE_ENCODING must be utf-8 or cp932, not '") +
              setting + "'";
    return false;
  }
  currentEncoding = host::defaultConsoleEncoding();
  return true;
}

void consoleSetEncoding(ConsoleEncoding encoding) { currentEncoding = encoding; }

// Shortens the caller's `raw` by one trailing CR at most. NotConvertible can come only from the
// UTF-8 branch, since code page 932 bytes are passed on unchecked.
ConsoleRead consoleLineFromBytes(std::string& raw, std::string& cp932Line) {
  if (!raw.empty() && raw.back() == '\r') raw.pop_back();
  if (consoleEncoding() == ConsoleEncoding::Cp932) {
    cp932Line = raw;
    return ConsoleRead::Line;
  }
  // On failure cp932Line may hold the part converted before the bad bytes, so it is usable only
  // with Line.
  if (!utf8ToCp932(raw, cp932Line)) return ConsoleRead::NotConvertible;
  return ConsoleRead::Line;
}
ConsoleEncoding consoleEncoding() { return currentEncoding; }

bool consoleMessagesInJapanese() { return host::japaneseMessages(); }

void consoleEndNotice(int exitCode) {
  if (!host::endNoticeWanted()) return;
  std::string code = std::to_string(exitCode);
  std::string line;
  if (host::japaneseMessages()) {
    std::string cp932;
    // "ﾌﾟﾛｸﾞﾗﾑは終了しました. 終了ｺｰﾄﾞ = " in code page 932
    utf8ToCp932("\xef\xbe\x8c\xef\xbe\x9f\xef\xbe\x9b\xef\xbd\xb8\xef\xbe\x9e\xef\xbe\x97\xef\xbe"
                "\x91\xe3\x81\xaf\xe7\xb5\x82\xe4\xba\x86\xe3\x81\x97\xe3\x81\xbe\xe3\x81\x97\xe3"
                "\x81\x9f. \xe7\xb5\x82\xe4\xba\x86\xef\xbd\xba\xef\xbd\xb0\xef\xbe\x84\xef\xbe"
                "\x9e = ",
                cp932);
    // consoleReportLine takes code page 932, where ASCII digits keep their bytes, so the code is
    // appended unconverted.
    line = cp932 + code;
  } else {
    line = "Program Terminated with exit code " + code;
  }
  consoleReportLine(line);
}

std::string escapedControls(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up would compare as negative and be escaped as
    // controls.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      shown.push_back(c);
      continue;
    }
    static const char letters[] = "abtnvfr";  // bytes 7 to 13
    shown.push_back('\\');
    if (byte >= 7 && byte <= 13) {
      shown.push_back(letters[byte - 7]);
    } else {
      // Three digits in every case, so a digit that follows in the text is not read as part of the
      // escape. Byte 127 gives 1, 15 & 7 = 7 and 7: \177.
      shown.push_back(static_cast<char>('0' + (byte >> 6)));
      shown.push_back(static_cast<char>('0' + ((byte >> 3) & 7)));
      shown.push_back(static_cast<char>('0' + (byte & 7)));
    }
  }
  return shown;
}

}  // namespace platform
