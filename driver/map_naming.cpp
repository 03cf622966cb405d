/*
 * Works on the text of paths alone, opening no file: a suffix tells the kind of map, the score
 * file's path is formed from the map's, and the result files' paths from the score file's.
 */
#include "driver/map_naming.h"

namespace driver {
namespace {

// Whether `path` ends in `lowerSuffix`, in any letter case.
bool endsWithSuffix(std::string_view path, std::string_view lowerSuffix) {
  // Sizes are unsigned, so for a path shorter than the suffix the subtraction below would wrap
  // around.
  if (path.size() < lowerSuffix.size()) return false;
  path.remove_prefix(path.size() - lowerSuffix.size());
  for (std::size_t i = 0; i < lowerSuffix.size(); ++i) {
    char c = path[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lowerSuffix[i]) return false;
  }
  return true;
}

}  // namespace

const char* mapSuffix(std::int32_t kind) {
  return kind == AtKind ? ".txt" : kind == SttKind ? ".stt" : nullptr;
}

const char* scoreSuffix(std::int32_t kind) {
  return kind == AtKind ? ".pct" : kind == SttKind ? ".pcs" : nullptr;
}

std::int32_t kindOfMapName(std::string_view path) {
  for (const MapKind kind : {AtKind, SttKind})
    if (endsWithSuffix(path, mapSuffix(kind))) return kind;
  return 0;
}

std::string scoreFilePath(std::string_view mapPath, MapKind kind) {
  // Either suffix is cut, whatever `kind` says: "a.STT" with AtKind gives "a.pct".
  if (kindOfMapName(mapPath) != 0) mapPath.remove_suffix(SuffixLength);
  return std::string(mapPath) + scoreSuffix(kind);
}

std::string_view scoreFileStem(std::string_view scorePath) {
  // The view shares the characters behind `scorePath` and must not outlive them; "x.pcs" gives
  // "x".
  return scorePath.substr(0, scorePath.size() < SuffixLength ? 0 : scorePath.size() - SuffixLength);
}

std::string resultFilePath(std::string_view scorePath, std::int32_t kind, std::string_view what) {
  std::string path(scoreFileStem(scorePath));
  path += kind == SttKind ? ".stt." : ".at.";
  path += what;
  return path;
}

}  // namespace driver
