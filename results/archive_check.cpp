/*
 * Forms afresh the bytes a run would write and compares them with the file already on disk,
 * reporting the first place where they part. checkMapFile fills the tables, checkRun compares the
 * score file and then any requested CSV files, and firstDifference turns a mismatch into readable
 * text. Checking stops at the first file that differs, and the tables must be complete before
 * checkRun is called.
 */
#include "results/archive_check.h"

#include <memory>

#include "results/result_files.h"
#include "driver/results.h"
#include "results/results_csv.h"
#include "driver/steps.h"
#include "host/archive_io.h"
#include "textio/program_text.h"
#include "textio/units.h"

namespace driver {
namespace {

using textio::ScoreUnit;
constexpr std::size_t LongestShown = 40;

// A value between double quotes, escaped, cut after LongestShown bytes.
std::string quoted(std::string_view bytes) {
  std::string text = "\"";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The limit counts source bytes, not characters shown, so an escape such as \x81 counts once.
    // Exactly 40 bytes appear whole; a 41st brings the dots.
    if (i == LongestShown) {
      text += "...";
      break;
    }
    // Unsigned, so that bytes from 0x80 up fall through to the hex branch and c >> 4 stays a valid
    // index of 0 to 15.
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '\r') text += "\\r";
    else if (c == '\n') text += "\\n";
    else if (c == '\t') text += "\\t";
    else if (c == '"' || c == '\\') text.append(1, '\\').append(1, static_cast<char>(c));
    else if (c >= 0x20 && c < 0x7F) text += static_cast<char>(c);
    else {
      static const char hex[] = "0123456789abcdef";
      text.append("\\x").append(1, hex[c >> 4]).append(1, hex[c & 0xF]);
    }
  }
  return text + "\"";
}

// What stands at byte `at` of `file`, in the line that starts at `lineStart`:
// the field that holds it, or the line end.
std::string valueAt(std::string_view file, std::size_t lineStart, std::size_t at, char separator) {
  if (at >= file.size()) return "end of file";
  const std::size_t newline = file.find('\n', lineStart);
  const std::size_t lineEnd = newline == std::string_view::npos ? file.size() : newline + 1;
  std::size_t contentEnd = newline == std::string_view::npos ? file.size() : newline;
  // A CR before the LF belongs to the line end, so "a\r\n" against "a\n" is reported at column 2
  // as line end "\r\n" against "\n".
  if (newline != std::string_view::npos && contentEnd > lineStart && file[contentEnd - 1] == '\r') --contentEnd;
  if (at >= contentEnd) return "line end " + quoted(file.substr(contentEnd, lineEnd - contentEnd));
  // At a separator: the field it ends, where there is one.
  if (file[at] == separator) {
    // An empty field has no bytes to show, so the separator itself is quoted. Otherwise stepping
    // back lands in the field just ended: in "ab,cd" at byte 2, `at` becomes 1 and "ab" is shown.
    if (at == lineStart || file[at - 1] == separator) return quoted(file.substr(at, 1));
    --at;
  }
  std::size_t start = file.rfind(separator, at);
  // The backward search may reach an earlier line; the field then starts at `lineStart`.
  start = start == std::string_view::npos || start < lineStart ? lineStart : start + 1;
  std::size_t end = file.find(separator, at);
  if (end == std::string_view::npos || end > contentEnd) end = contentEnd;
  return quoted(file.substr(start, end - start));
}

}  // namespace

std::string firstDifference(std::string_view old, std::string_view now, std::string_view lineWord,
                            char separator) {
  const std::size_t common = old.size() < now.size() ? old.size() : now.size();
  std::size_t at = 0;
  while (at < common && old[at] == now[at]) ++at;
  // When one text is a prefix of the other, `at` stops at the shorter one's size, which valueAt
  // reports as the end of file.
  if (at == common && old.size() == now.size()) return {};
  std::size_t line = 1, lineStart = 0;
  // Counting in `now` serves both texts, since they agree before `at`. A newline at `at` itself
  // still belongs to the line it ends.
  for (std::size_t i = now.find('\n'); i != std::string_view::npos && i < at; i = now.find('\n', i + 1)) {
    ++line;
    lineStart = i + 1;
  }
  return std::string(lineWord) + " " + std::to_string(line) + ", column " +
         std::to_string(at - lineStart + 1) + ": old " + valueAt(old, lineStart, at, separator) +
         ", new " + valueAt(now, lineStart, at, separator);
}

CheckOutcome checkRun(const RunTables& t, const ResultRequest& request) {
  const std::string& scorePath = t.HostFiles->outputPath;
  std::string old;
  if (!textio::readFileToCompare(scorePath, ScoreUnit, t.HostFiles->outputName, old))
    return {CheckOutcome::Verdict::NoScoreFile, "no score file (" + scorePath + ")"};
  if (std::string where = firstDifference(old, scoreFileBytes(t), "record", '\t'); !where.empty())
    return {CheckOutcome::Verdict::Differs, "differs: " + scorePath + " " + where};
  if (request.csvFiles) {
    const auto results = std::make_unique<ResultTables>();
    formResults(t, *results);
    for (const CsvFile& file : CsvFiles) {
      const std::string path = resultFileName(t, file.what);
      if (!textio::readFileToCompare(path, ScoreUnit, textio::hostTextForProgram(path), old)) continue;
      if (std::string where = firstDifference(old, file.text(*results), "line", ','); !where.empty())
        return {CheckOutcome::Verdict::Differs, "differs: " + path + " " + where};
    }
  }
  return {CheckOutcome::Verdict::Same, "same"};
}

CheckOutcome checkMapFile(RunTables& t, const ResultRequest& request) {
  analyseMapData(t);
  readMapFile(t, false);
  return checkRun(t, request);
}

}  // namespace driver
