// The fast scanner of the free-form reader: a run of plain integers of one
// record, sixty-four bytes at a time, taken from bit masks of blanks and
// digits. The masks and the values of short integers come from vector
// instructions where the level in use (isa/instruction_set.h) has them
// (textio/integer_scanner_x86.cpp); the plain forms are the portable build.
#pragma once

#include <cstddef>
#include <cstdint>

namespace textio {

// Sixty-four bytes of a record as bit masks, bit i for byte i.
struct ByteClasses {
  std::uint64_t blank;  // blank or tab
  std::uint64_t digit;
  std::uint64_t sign;
  std::uint64_t minus;
};

// A run of plain integers of one record, sixty-four bytes at a time: each a
// whole token between blanks (or the record's end) made of an optional sign
// and one to seven digits. Each of them the reader's shorter path takes too,
// with the same value, standing after its digits. Stops at the first token
// that is anything else, at the record's end, when the items are filled or
// when fewer than a few bytes of the record are left (the shorter path takes
// those); returns the items taken, `position` after the digits of the last one.
// `readable` bytes after the record's end may be loaded (and are ignored).
std::size_t scanPlainIntegerRun(const char* data, std::size_t size, std::size_t readable,
                                std::size_t& position, int* items, std::size_t wanted);

}  // namespace textio
