#include "driver/result_files.h"

#include <memory>
#include <string_view>

#include "driver/results.h"
#include "driver/results_csv.h"
#if VORLAN4_PICTURES
#include "driver/results_plot.h"
#endif
#include "textio/result_file.h"

namespace driver {
namespace {

// A fixed-length path without its trailing blanks and NUL bytes.
std::string_view trimmed(const char* field, int length) {
  std::string_view text(field, static_cast<std::size_t>(length));
  const std::size_t last = text.find_last_not_of(std::string_view(" \0", 2));
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

constexpr std::size_t SuffixLength = 4;  // ".pct", ".pcs", ".txt", ".stt"

}  // namespace

bool picturesBuilt() { return VORLAN4_PICTURES != 0; }

std::string resultFileName(const RunTables& t, const char* what) {
  std::string_view score = trimmed(t.OutputPath, PathLength);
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
#if VORLAN4_PICTURES
  if (request.pictures) {
    // The data file's own name, after the last separator of its path.
    std::string file = textio::utf8Text(trimmed(t.InputPath, PathLength));
    file.erase(0, file.find_last_of("\\/") + 1);
    textio::writeResultFile(resultFileName(t, "scree.svg"), screeSvg(*results, file));
    textio::writeResultFile(resultFileName(t, "shares.svg"), sharesSvg(*results, file));
    textio::writeResultFile(resultFileName(t, "loadings.svg"), loadingsSvg(*results, file));
  }
#endif
}

}  // namespace driver
