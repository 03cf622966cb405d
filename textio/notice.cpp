/*
 * Puts the name, already cut by the caller, into a one-line notice in Japanese or English; it goes
 * in unconverted because programText yields code page 932 too.
 */
#include "textio/notice.h"

#include <string>

#include "platform/console.h"
#include "textio/program_text.h"

namespace textio {

void noticeNameCut(std::string_view usedName) {
  std::string line;
  if (platform::consoleMessagesInJapanese()) {
    line = programText("vorlan4: 注意: 名前は ");
    line += usedName;
    line += programText(" に切り詰められました（12 文字まで、最初の空白の前まで）");
  } else {
    line = "vorlan4: note: the name is cut to ";
    line += usedName;
    line += " (at most 12 characters, up to the first blank)";
  }
  platform::consoleReportLine(line);
}

}  // namespace textio
