// The program's own texts are written in the sources as UTF-8 for the
// reader's sake and used as code page 932 bytes, the encoding in which the
// writer counts its columns.
#pragma once

#include <string>

namespace textio {

// Converts a UTF-8 literal of the program to code page 932 bytes. Every
// literal of the program converts; one that did not would be a fault of the
// program itself, so it aborts rather than print a wrong text.
std::string programText(const char* utf8);

}  // namespace textio
