// The opening dialogue and the composition of the file paths.
#include <cstring>
#include <string_view>

#include "driver/map_naming.h"
#include "driver/steps.h"
#include "driver/tables.h"
#include "textio/free_form_reader.h"
#include "textio/free_form_writer.h"
#include "textio/notice.h"
#include "textio/program_text.h"
#include "textio/units.h"

namespace driver {
namespace {

constexpr char DataDirectory[] = "d:\\data\\map\\";  // 12 characters

void printLine(const std::string& text) {
  textio::beginWrite();
  textio::writeText(text.data(), static_cast<int>(text.size()));
  textio::endWrite();
}

// Assigns `text` to a fixed-length field, filling the rest with blanks.
void assignField(char* field, int length, const char* text, int textLength) {
  int n = textLength < length ? textLength : length;
  std::memcpy(field, text, n);
  std::memset(field + n, ' ', length - n);
}

// The name that the paths are made of: the field up to its first blank.
std::string_view usedName(const char* field) {
  std::string_view name(field, MapNameLength);
  return name.substr(0, name.find(' '));
}

// A typed name longer than its field, or holding a blank before its end, is
// cut: the user is told which name the run uses. Trailing blanks cut nothing.
void noticeIfCut(std::string_view typed, std::string_view used) {
  const std::size_t end = typed.find_last_not_of(' ');
  typed = end == std::string_view::npos ? std::string_view() : typed.substr(0, end + 1);
  if (typed != used) textio::noticeNameCut(used);
}

}  // namespace

void composePaths(RunTables& t) {
  std::memcpy(t.WorkPath, DataDirectory, 12);
  std::memcpy(t.WorkPath + 12, t.MapName, MapNameLength);
  std::memset(t.WorkPath + 24, ' ', 6);

  int p = 0;  // 1-based position of the first blank; always found from 13 to 25
  for (int i = 1; i <= WorkPathLength; ++i) {
    if (t.WorkPath[i - 1] == ' ') {
      p = i;
      break;
    }
  }
  char path[PathLength];
  std::memcpy(path, t.WorkPath, p - 1);
  std::memcpy(path + p - 1, t.InputSuffix, SuffixLength);
  assignField(t.InputPath, PathLength, path, p - 1 + SuffixLength);

  if (const char* outputSuffix = scoreSuffix(t.DataKind)) {
    std::memcpy(path + p - 1, outputSuffix, SuffixLength);
    assignField(t.OutputPath, PathLength, path, p - 1 + SuffixLength);
  }
}

void askForMapFile(RunTables& t) {
  static const std::string rule(55, '+');
  printLine(rule);
  printLine(textio::programText("このプログラムは連続的に計測された60誘導点AT,STTの、"));
  printLine(textio::programText("ファイルから主成分得点の比（％）を計算するものです。"));
  printLine(textio::programText("動かす前に＊.txtまたは＊.STTがドライブd:のフォルダ"));
  printLine(textio::programText("\\data\\mapにあることを確認してください。"));
  printLine(rule);
  printLine(textio::programText("どのタイプですか？(1: xxx.txt, 2: xxx.stt):"));

  textio::beginRead(textio::ConsoleInputUnit);
  textio::readInteger(t.DataKind);
  textio::endRead();
  if (const char* inputSuffix = mapSuffix(t.DataKind)) std::memcpy(t.InputSuffix, inputSuffix, SuffixLength);

  printLine(textio::programText("ファイル名をを入れてください。 (xxx.d):"));
  textio::beginRead(textio::ConsoleInputUnit);
  textio::readText(t.MapName, MapNameLength);
  noticeIfCut(textio::lastTextValue(), usedName(t.MapName));
  textio::endRead();

  composePaths(t);
}

}  // namespace driver
