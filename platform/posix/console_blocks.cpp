#include "platform/console_blocks.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/console.h"
#include "platform/encoding.h"

namespace platform {
namespace {

// The line being converted; it keeps its capacity from line to line. Blocks
// are written by one thread only.
std::string converted;

}  // namespace

void appendConsoleLine(std::string_view cp932Line, std::string& block) {
  if (consoleEncoding() == ConsoleEncoding::Cp932 || !cp932ToUtf8(cp932Line, converted))
    block.append(cp932Line);
  else
    block.append(converted);
  block.push_back('\n');
}

void appendHostText(std::string_view hostText, std::string& block) { block.append(hostText); }

void appendLineEnd(std::string& block) { block.push_back('\n'); }

int writeOutputBlock(std::string_view block) {
  errno = 0;
  if (std::fwrite(block.data(), 1, block.size(), stdout) != block.size() || std::fflush(stdout) != 0) {
    const int error = errno ? errno : EIO;
    std::clearerr(stdout);
    return error;
  }
  return 0;
}

bool readerHasGone(int osError) { return osError == EPIPE; }

void writeErrorBlock(std::string_view block) {
  std::fwrite(block.data(), 1, block.size(), stderr);
  std::fflush(stderr);
}

bool errorStreamIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

void drawProgressLine(std::string_view line) {
  // Back to the start of the line, the new text, the rest of the old one erased.
  std::string text = "\r";
  text.append(line);
  text.append("\x1b[K");
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace platform
