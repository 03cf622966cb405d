// The program's own texts are written in the sources as UTF-8 for the
// reader's sake and used as code page 932 bytes, the encoding in which the
// writer counts its columns.
#pragma once

#include <string>
#include <string_view>

namespace textio {

// Converts a UTF-8 literal of the program to code page 932 bytes. Every
// literal of the program converts; one that did not would be a fault of the
// program itself, so it aborts rather than print a wrong text.
std::string programText(const char* utf8);

// A text of the host (a path as the user gave it) for the program's own
// lines and reports: the same characters in code page 932 where the console
// is UTF-8; as it is where the console is code page 932, whose system names
// its files in it; with every non-ASCII byte shown as '?' where it does not
// convert.
// Its control characters (bytes 0 to 31 and 127) are shown as C escapes,
// as controlsEscaped does.
std::string hostTextForProgram(std::string_view hostText);

// Text with its control characters written as C escapes (\n, \t, \033),
// as `ls -b` shows names: for messages that name host files.
std::string controlsEscaped(std::string_view text);

}  // namespace textio
