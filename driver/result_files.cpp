/*
 * Writes a run's results beside its score file: CSV tables, SVG pictures, or both, as the request
 * asks. One ResultTables is formed from the run's tables and feeds every output, so tables and
 * pictures show the same values. The pictures come as text from a function loaded at run time, and
 * the file names derive from the run's output path.
 */
#include "driver/result_files.h"

#include <cstdlib>
#include <memory>
#include <string_view>

#include "driver/results.h"
#include "driver/picture_module.h"
#include "driver/results_csv.h"
#include "textio/failure_report.h"
#include "textio/result_file.h"

namespace driver {
namespace {

// A fixed-length path without its trailing blanks and NUL bytes.
std::string_view trimmed(const char* field, int length) {
  std::string_view text(field, static_cast<std::size_t>(length));
  // The explicit length 2 keeps the NUL in the set; as a plain C string it would end after the
  // blank.
  const std::size_t last = text.find_last_not_of(std::string_view(" \0", 2));
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

constexpr std::size_t SuffixLength = 4;  // ".pct", ".pcs", ".txt", ".stt"

// The drawing library's function, loaded once.
DrawPicture drawing(std::string& problem) {
  // Static like the pointer: the load is tried once, so later calls must report the same reason.
  static std::string reason;
  static const DrawPicture draw = [] {
    return reinterpret_cast<DrawPicture>(textio::programLibraryFunction(PictureModule, PictureFunction, reason));
  }();
  problem = reason;
  return draw;
}

void writePicture(const RunTables& t, const ResultTables& results, Picture picture, const char* what,
                  const std::string& fileName) {
  const std::string name = resultFileName(t, what);
  std::string problem;
  std::size_t size = 0;
  const DrawPicture draw = drawing(problem);
  char* svg = draw == nullptr ? nullptr : draw(static_cast<int>(picture), &results, fileName.c_str(), &size);
  // A picture that could not be drawn is a file that could not be written.
  if (svg == nullptr) textio::FailureReport(38, textio::ResultUnit, name);
  // The drawing function's buffer is owned here and released with free, so it must come from
  // malloc's family.
  const std::unique_ptr<char, decltype(&std::free)> owned(svg, &std::free);
  textio::writeResultFile(name, std::string_view(svg, size));
}

}  // namespace

bool picturesBuilt() { return VORLAN4_PICTURES != 0; }

// Without built-in pictures the load is not tried and `problem` stays as it was.
bool picturesLoad(std::string& problem) { return picturesBuilt() && drawing(problem) != nullptr; }

std::string resultFileName(const RunTables& t, const char* what) {
  std::string_view score = trimmed(t.OutputPath, PathLength);
  // Cuts four characters without checking them: "run.pct" gives "run", then "run.at.scores.csv";
  // shorter paths become empty.
  score.remove_suffix(score.size() < SuffixLength ? score.size() : SuffixLength);
  return std::string(score) + (t.DataKind == 2 ? ".stt." : ".at.") + what;
}

void writeResultFiles(const RunTables& t, const ResultRequest& request) {
  if (!request.tables && !request.pictures) return;
  // About 140 KiB: too large for the stack.
  const auto results = std::make_unique<ResultTables>();
  formResults(t, *results);
  if (request.tables) {
    textio::writeResultFile(resultFileName(t, "eigen.csv"), eigenCsv(*results));
    textio::writeResultFile(resultFileName(t, "loadings.csv"), loadingsCsv(*results));
    textio::writeResultFile(resultFileName(t, "scores.csv"), scoresCsv(*results));
    textio::writeResultFile(resultFileName(t, "leads.csv"), leadsCsv(*results));
  }
  if (request.pictures) {
    // The data file's own name, after the last separator of its path.
    std::string file = textio::utf8Text(trimmed(t.InputPath, PathLength));
    // With no separator, npos + 1 wraps to 0 and nothing is erased; "d\a.txt" gives "a.txt".
    file.erase(0, file.find_last_of("\\/") + 1);
    writePicture(t, *results, Picture::Scree, "scree.svg", file);
    writePicture(t, *results, Picture::Shares, "shares.svg", file);
    writePicture(t, *results, Picture::Loadings, "loadings.svg", file);
  }
}

}  // namespace driver
