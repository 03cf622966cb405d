// The vector forms of the reader's scanner (textio/integer_scanner.h):
// scanPlainIntegerRun with AVX2, and with AVX-512 BW, VBMI and VBMI2 (see
// isa::wideByteScanner); x86-64 builds only.
#pragma once

#include <cstddef>

namespace textio {

std::size_t scanPlainIntegerRunAvx2(const char* data, std::size_t size, std::size_t readable,
                                    std::size_t& position, int* items, std::size_t wanted);
std::size_t scanPlainIntegerRunAvx512(const char* data, std::size_t size, std::size_t readable,
                                      std::size_t& position, int* items, std::size_t wanted);

}  // namespace textio
