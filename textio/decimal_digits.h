// The leading decimal digits of a single-precision value, as printf's "%.*e"
// gives them: the exact binary value rounded to `count` significant digits,
// an exact half going to the even digit.
#pragma once

namespace textio {

// For a positive finite magnitude (a float widened to double) and a count of
// 1 to 17 digits: `digits` receives the digits (no point, no terminator) and
// `exponent` the power of ten of the first one, so that the magnitude is
// about d.ddd x 10^exponent.
void decimalDigits(double magnitude, int count, char* digits, int& exponent);

}  // namespace textio
