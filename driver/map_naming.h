// How map files and the files made from them are named, for every way into
// the program (the dialogue, the batch, the Python module): the two kinds of
// map, the suffixes of their map and score files, the score file beside a
// map file and the names of the result files beside a score file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace driver {

// The kinds of map, numbered as the dialogue's first question numbers them.
// A run's DataKind holds the reply as it was typed, which may be neither.
enum MapKind : std::int32_t { AtKind = 1, SttKind = 2 };

inline bool isMapKind(std::int32_t kind) { return kind == AtKind || kind == SttKind; }

// "AT" or "STT" (any kind but STT is called AT); inline, as the drawing
// module names the kind too.
inline const char* kindName(std::int32_t kind) { return kind == SttKind ? "STT" : "AT"; }

// The suffixes of a kind's map file (".txt", ".stt") and score file (AT's
// ".pct", STT's the same with its last letter s), each SuffixLength
// characters; nullptr for a kind that is neither.
constexpr std::size_t SuffixLength = 4;
const char* mapSuffix(std::int32_t kind);
const char* scoreSuffix(std::int32_t kind);

// The kind that a map file's name tells: its suffix .txt (AT) or .stt
// (STT), in any letter case; 0 for any other name.
std::int32_t kindOfMapName(std::string_view path);

// The score file of the map file `mapPath`: its suffix .txt or .stt (in any
// letter case) replaced by the score file's suffix of `kind`; a name without
// either has that suffix added.
std::string scoreFilePath(std::string_view mapPath, MapKind kind);

// The part of a score file's path that the result files beside it share:
// the path without its suffix (the last SuffixLength characters, or the
// whole of a shorter one).
std::string_view scoreFileStem(std::string_view scorePath);

// The result file `what` ("eigen.csv", "scree.svg") beside the score file
// `scorePath` of a map of kind `kind`: the score file's stem, ".at." (".stt."
// for STT), then `what`.
std::string resultFilePath(std::string_view scorePath, std::int32_t kind, std::string_view what);

}  // namespace driver
