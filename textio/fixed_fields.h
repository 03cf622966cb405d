// Fields of fixed-layout records (the score file): integer fields of width w
// and fixed-point fields of width w with d decimals. A value too wide for its
// field fills it with asterisks.
#pragma once

#include <string>

namespace textio {

std::string integerField(int value, int width);
std::string fixedField(float value, int width, int decimals);

// The same fields written at `at`, which has room for `width` bytes; each
// returns the end of the field. Inline (textio/fixed_field_digits.h).
inline char* putIntegerField(char* at, int value, int width);
inline char* putFixedField(char* at, float value, int width, int decimals);

// The same fields added to the end of `line`, which keeps its capacity.
void appendIntegerField(std::string& line, int value, int width);
void appendFixedField(std::string& line, float value, int width, int decimals);

}  // namespace textio

#include "textio/fixed_field_digits.h"
