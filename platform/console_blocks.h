// Whole blocks of console output, for a batch run: each file's lines are
// gathered while it is analysed and written in one piece, in the order of
// the files; and the progress line that a terminal shows meanwhile.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Appends one finished line (code page 932 bytes), converted to the console
// encoding and ended as a console line ends, to `block`.
void appendConsoleLine(std::string_view cp932Line, std::string& block);
// Appends host bytes (a path as the user gave it) unchanged.
void appendHostText(std::string_view hostText, std::string& block);
// Ends a line put together from pieces, as a console line ends.
void appendLineEnd(std::string& block);

// Writes a block to standard output and flushes it: 0 or the host's errno.
int writeOutputBlock(std::string_view block);
// Whether the errno of a failed writeOutputBlock says that standard output
// is a pipe whose reader has gone (`vorlan4 ... | head`).
bool readerHasGone(int osError);
// Writes a block to standard error.
void writeErrorBlock(std::string_view block);

// Whether standard error is a terminal (where a progress line may be drawn).
bool errorStreamIsTerminal();
// Draws `line` (ASCII) over the progress line drawn before; an empty line
// clears it. Only where standard error is a terminal.
void drawProgressLine(std::string_view line);

}  // namespace platform
