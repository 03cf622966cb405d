// The vector forms of the reader's scanner (textio/integer_scanner.h);
// x86-64 builds only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "textio/integer_scanner.h"

namespace textio {

// The masks of sixty-four bytes with AVX2, with the value at each byte of
// the run of one to four digits that ends there (`values`, 16-byte aligned,
// sixty-four of them; a longer run gives none that means anything); and
// the masks alone from one load with AVX-512 BW.
ByteClasses classifyAvx2(const char* bytes, std::uint16_t* values);
ByteClasses classifyWide(const char* bytes);

// The values of the tokens of one to four digits of sixty-four bytes that
// hold digits and blanks only, sixteen at a time (AVX-512 VBMI and VBMI2).
unsigned shortIntegersOfBlock(const char* bytes, std::uint64_t starts, std::uint64_t ends, std::size_t room,
                              int* items);

}  // namespace textio
