// The free-form (list-directed) console writer: lines of at most 80 columns
// (code page 932 bytes) laid out from text, integer and real items.
#pragma once

#include <string>

namespace textio {

void beginWrite();
void writeText(const char* bytes, int n);
void writeInteger(int value);
void writeReal(float value);
void endWrite();

// The 12-column integer field and the 15-column real field of a line.
std::string integerItemField(int value);
std::string realItemField(float value);

}  // namespace textio
