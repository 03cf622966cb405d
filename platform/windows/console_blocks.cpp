// Whole blocks of console output on Windows: a standard stream that is a
// console is written with WriteConsoleW, one redirected to a file or a pipe
// takes the block's bytes as they are, lines ended by CR LF.
#include "platform/console_blocks.h"

#include <windows.h>

#include <algorithm>

#include "platform/console.h"
#include "platform/encoding.h"
#include "platform/windows/wide.h"

namespace platform {
namespace {

// The line being converted; it keeps its capacity from line to line. Blocks
// are written by one thread only.
std::string converted;
std::size_t progressWidth = 0;

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && ::GetConsoleMode(handle, &mode);
}

// A block in the console encoding, shown in the console's own characters.
int writeToConsole(HANDLE handle, std::string_view block) {
  std::wstring wide;
  const bool done = consoleEncoding() == ConsoleEncoding::Utf8 ? windows::utf8ToWide(block, wide)
                                                              : windows::cp932ToWide(block, wide);
  if (!done) wide = windows::widen(block);
  return static_cast<int>(windows::writeConsoleWide(handle, wide));
}

int writeBlock(DWORD stream, std::string_view block) {
  const HANDLE handle = ::GetStdHandle(stream);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return ERROR_INVALID_HANDLE;
  if (isConsole(handle)) return writeToConsole(handle, block);
  while (!block.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(block.size(), 1u << 20));
    if (!::WriteFile(handle, block.data(), chunk, &written, nullptr)) return ::GetLastError();
    if (written == 0) return ERROR_WRITE_FAULT;
    block.remove_prefix(written);
  }
  return 0;
}

}  // namespace

void appendConsoleLine(std::string_view cp932Line, std::string& block) {
  if (consoleEncoding() == ConsoleEncoding::Cp932 || !cp932ToUtf8(cp932Line, converted))
    block.append(cp932Line);
  else
    block.append(converted);
  block.append("\r\n");
}

void appendHostText(std::string_view hostText, std::string& block) { block.append(hostText); }

void appendLineEnd(std::string& block) { block.append("\r\n"); }

int writeOutputBlock(std::string_view block) {
  std::fflush(stdout);
  return writeBlock(STD_OUTPUT_HANDLE, block);
}

// A pipe whose reading end was closed: "the pipe is being closed", "the
// pipe has been ended", or (under Wine) "no process is on the other end".
bool readerHasGone(int osError) {
  return osError == ERROR_NO_DATA || osError == ERROR_BROKEN_PIPE || osError == ERROR_PIPE_NOT_CONNECTED;
}

void writeErrorBlock(std::string_view block) {
  std::fflush(stderr);
  writeBlock(STD_ERROR_HANDLE, block);
}

bool errorStreamIsTerminal() { return isConsole(::GetStdHandle(STD_ERROR_HANDLE)); }

// Back to the start of the line, the new text, and blanks over what is left
// of the old one (a console need not understand terminal sequences).
void drawProgressLine(std::string_view line) {
  std::string text = "\r";
  text.append(line);
  if (line.size() < progressWidth) {
    text.append(progressWidth - line.size(), ' ');
    text.append("\r");
    text.append(line);
  }
  progressWidth = line.size();
  writeErrorBlock(text);
}

}  // namespace platform
