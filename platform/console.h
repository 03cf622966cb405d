// The console stand-in: finished lines out, typed lines in, failure reports
// and the end-of-run notice. The program's own texts are code page 932 bytes;
// this layer alone converts them to and from the terminal's encoding.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace platform {

enum class ConsoleEncoding { Utf8, Cp932 };

// Picks the console encoding from VORLAN4_CONSOLE_ENCODING ("utf-8" or
// "cp932") or, when unset, from the locale's codeset. Returns false and a
// message for the user when the variable holds anything else.
bool consoleChooseEncoding(std::string& message);
void consoleSetEncoding(ConsoleEncoding encoding);
ConsoleEncoding consoleEncoding();

// The streams the console uses: standard input, output and error unless a
// test hands it streams of its own. Passing nullptr restores the standard one.
void consoleUseStreams(std::FILE* in, std::FILE* out, std::FILE* err);

// Ignores SIGPIPE so that a closed standard output becomes a write failure.
void consoleIgnoreBrokenPipe();

// Writes one finished line (code page 932 bytes) followed by LF and flushes.
// Returns 0, or the errno of the failed write.
int consoleWriteLine(std::string_view cp932Line);

enum class ConsoleRead { Line, EndOfInput, NotConvertible, Failed };
// Reads one typed line up to LF (a CR before it dropped) and converts it to
// code page 932. osError is set when the read itself failed.
ConsoleRead consoleReadLine(std::string& cp932Line, int& osError);

// Writes one line of a failure report to the error stream, converted to the
// console encoding, followed by LF.
void consoleReportLine(std::string_view cp932Line);

// Whether the user's messages are in Japanese (the locale's language), for
// the notices that the program adds beside its own texts.
bool consoleMessagesInJapanese();

// The stand-in for the end-of-run box: one line on the error stream when both
// standard input and standard error are terminals; nothing otherwise.
void consoleEndNotice(int exitCode);

}  // namespace platform
