// The console stand-in: finished lines out, typed lines in, failure reports
// and the end-of-run notice. The program's own texts are code page 932 bytes;
// this layer alone converts them to and from the terminal's encoding (on
// Windows, to and from the console's own characters).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace platform {

enum class ConsoleEncoding { Utf8, Cp932 };

// Picks the console encoding from VORLAN4_CONSOLE_ENCODING ("utf-8" or
// "cp932") or, when unset, from the system (the locale's codeset on POSIX;
// the program's own code page 932 on Windows). Returns false and a message
// for the user when the variable holds anything else. On Windows the
// encoding applies where standard streams are redirected; a console is
// always written and read in its own characters.
bool consoleChooseEncoding(std::string& message);
void consoleSetEncoding(ConsoleEncoding encoding);
ConsoleEncoding consoleEncoding();

// The streams the console uses: standard input, output and error unless a
// test hands it streams of its own. Passing nullptr restores the standard one.
void consoleUseStreams(std::FILE* in, std::FILE* out, std::FILE* err);

// Makes a closed standard output a write failure instead of a silent end
// (SIGPIPE ignored on POSIX).
void consoleIgnoreBrokenPipe();

// Writes one finished line (code page 932 bytes) followed by the system's
// line end (LF on POSIX, CR LF on Windows) and flushes. Returns 0, or the
// host's error code of the failed write.
int consoleWriteLine(std::string_view cp932Line);

enum class ConsoleRead { Line, EndOfInput, NotConvertible, Failed };
// Reads one typed line up to LF (a CR before it dropped) and converts it to
// code page 932. osError is set when the read itself failed.
ConsoleRead consoleReadLine(std::string& cp932Line, int& osError);

// Writes one line of a failure report to the error stream, converted to the
// console encoding, followed by the system's line end.
void consoleReportLine(std::string_view cp932Line);

// Whether the user's messages are in Japanese (the locale's language), for
// the notices that the program adds beside its own texts.
bool consoleMessagesInJapanese();

// The stand-in for the end-of-run box: one line on the error stream when both
// standard input and standard error are terminals; nothing otherwise.
void consoleEndNotice(int exitCode);

// Text with its control characters (bytes 0 to 31 and 127) written as C
// escapes, as `ls -b` shows names: \t, \n, \r (and \a, \b, \v, \f), the
// others as three octal digits (ESC is \033), so that a name shown on the
// console can neither move the cursor nor begin a line of its own. No byte
// of a multi-byte character (UTF-8, code page 932) is one of them.
std::string escapedControls(std::string_view text);

// The system's own text for a host error code (errno on POSIX, a Windows
// error code on Windows), for the line before a failure report.
std::string systemErrorText(int osError);

// The exit status of a run that ends with failure `number`: its condition
// value C0000000 + number, as far as the system keeps it (the low byte on
// POSIX, all 32 bits on Windows).
int failureExitStatus(int number);

// For the help, in words: the exit status of a failed run ("the failure
// number" where only the low byte is kept) and the console encoding where
// VORLAN4_CONSOLE_ENCODING is unset.
std::string failureExitStatusForHelp();
std::string defaultConsoleEncodingForHelp();

}  // namespace platform
