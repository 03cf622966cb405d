#include "results/result_files.h"

#include <cstdlib>
#include <memory>
#include <string_view>

#include "driver/map_naming.h"
#include "driver/results.h"
#include "pictures/picture_module.h"
#include "results/results_csv.h"
#include "textio/failure_report.h"
#include "textio/program_text.h"
#include "textio/result_file.h"
#include "textio/units.h"

namespace driver {
namespace {

// A fixed-length path without its trailing blanks and NUL bytes.
std::string_view trimmed(const char* field, int length) {
  std::string_view text(field, static_cast<std::size_t>(length));
  const std::size_t last = text.find_last_not_of(std::string_view(" \0", 2));
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

// Host text as it is where it is UTF-8; otherwise with every byte beyond
// ASCII shown as '?'.
std::string utf8OrAscii(std::string_view text) {
  bool valid = true;
  for (std::size_t i = 0; i < text.size() && valid;) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    valid = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) valid = (static_cast<unsigned char>(text[i + k]) >> 6) == 0x2;
    i += length;
  }
  std::string shown(text);
  if (!valid)
    for (char& byte : shown)
      if (static_cast<unsigned char>(byte) >= 0x80) byte = '?';
  return shown;
}

// The drawing library's function, loaded once.
DrawPictures drawing(std::string& problem) {
  static std::string reason;
  static const DrawPictures draw = [] {
    return reinterpret_cast<DrawPictures>(textio::programLibraryFunction(PictureModule, PictureFunction, reason));
  }();
  problem = reason;
  return draw;
}

}  // namespace

bool picturesBuilt() { return VORLAN4_PICTURES != 0; }

bool picturesLoad(std::string& problem) { return picturesBuilt() && drawing(problem) != nullptr; }

bool pictureDeviceInstalled(PictureFormat format) {
  static std::string reason;
  static const PictureDevice device = [] {
    return reinterpret_cast<PictureDevice>(textio::programLibraryFunction(PictureModule, DeviceFunction, reason));
  }();
  return device != nullptr && device(static_cast<int>(format)) != 0;
}

std::string resultFileName(const RunTables& t, const char* what) {
  const std::string_view score = t.HostFiles != nullptr ? std::string_view(t.HostFiles->outputPath)
                                                        : trimmed(t.OutputPath, PathLength);
  return resultFilePath(score, t.DataKind, what);
}

namespace {

// A batch run's files are named by host paths and put in place when
// complete, as its score file is; the interactive run's are program paths.
void writeResult(const RunTables& t, const char* what, std::string_view bytes) {
  const std::string name = resultFileName(t, what);
  if (t.HostFiles != nullptr)
    textio::writeResultHostFile(name, textio::hostTextForProgram(name), bytes);
  else
    textio::writeResultFile(name, bytes);
}

// The formats asked for: SVG where none was named.
unsigned formatsOf(const ResultRequest& request) {
  return request.pictureFormats != 0 ? request.pictureFormats : 1u << int(PictureFormat::Svg);
}

void writePictures(const RunTables& t, const ResultTables& results, const ResultRequest& request,
                   const std::string& fileName) {
  static const char* const kinds[PictureCount] = {"scree", "shares", "loadings"};
  std::string problem;
  const DrawPictures draw = drawing(problem);
  const unsigned formats = formatsOf(request);
  std::size_t sizes[PictureCount * PictureFormatCount] = {};
  // A title as the command line gave it, where that is UTF-8.
  const std::string title = utf8OrAscii(request.pictureTitle);
  char* bytes = draw == nullptr ? nullptr
                                : draw(formats, request.pictureWidth, request.pictureHeight, request.pictureRuns,
                                       &results, fileName.c_str(), request.pictureTitleGiven ? title.c_str() : nullptr,
                                       sizes);
  const std::unique_ptr<char, decltype(&std::free)> owned(bytes, &std::free);
  std::size_t at = 0;
  for (int picture = 0; picture < PictureCount; ++picture) {
    for (int format = 0; format < PictureFormatCount; ++format) {
      if ((formats & (1u << format)) == 0) continue;
      const std::string what = std::string(kinds[picture]) + "." + PictureFormats[format].suffix;
      // Pictures that could not be drawn are a file that could not be written.
      if (bytes == nullptr) {
        const std::string name = resultFileName(t, what.c_str());
        textio::FailureReport(38, textio::ResultUnit,
                              t.HostFiles != nullptr ? textio::hostTextForProgram(name) : name);
      }
      const std::size_t size = sizes[picture * PictureFormatCount + format];
      writeResult(t, what.c_str(), std::string_view(bytes + at, size));
      at += size;
    }
  }
}

}  // namespace

// The files below, by what they hold: the two lists go together.
std::vector<std::string> resultFilePaths(const std::string& scorePath, MapKind kind, const ResultRequest& request) {
  std::vector<std::string> paths;
  if (request.csvFiles)
    for (const CsvFile& file : CsvFiles) paths.push_back(resultFilePath(scorePath, kind, file.what));
  const unsigned formats = formatsOf(request);
  if (request.pictures)
    for (const char* what : {"scree.", "shares.", "loadings."})
      for (int format = 0; format < PictureFormatCount; ++format)
        if ((formats & (1u << format)) != 0)
          paths.push_back(resultFilePath(scorePath, kind, std::string(what) + PictureFormats[format].suffix));
  return paths;
}

void writeCsvFiles(const RunTables& t, const ResultTables& results) {
  for (const CsvFile& file : CsvFiles) writeResult(t, file.what, file.text(results));
}

void writeResultFiles(const RunTables& t, const ResultRequest& request) {
  if (!request.csvFiles && !request.pictures) return;
  // About 140 KiB: too large for the stack.
  const auto results = std::make_unique<ResultTables>();
  // The pictures alone need no scores: those are left as they are.
  formResults(t, *results, request.csvFiles ? Scores::Form : Scores::Kept);
  if (request.csvFiles) writeCsvFiles(t, *results);
  if (request.pictures) {
    // The data file's own name, after the last separator of its path: a
    // batch run's as the host names it (converted by no one, as the runs of a
    // batch go side by side), the interactive run's from code page 932.
    std::string file = t.HostFiles != nullptr ? utf8OrAscii(t.HostFiles->inputPath)
                                              : textio::utf8Text(trimmed(t.InputPath, PathLength));
    file.erase(0, file.find_last_of("\\/") + 1);
    writePictures(t, *results, request, file);
  }
}

}  // namespace driver
