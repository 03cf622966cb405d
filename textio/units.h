// The program's unit numbers: those of the console, which failure reports
// name, and those its two files are connected to.
#pragma once

namespace textio {

constexpr int ConsoleInputUnit = 5;
constexpr int ConsoleOutputUnit = 6;
constexpr int MapUnit = 7;    // the map data file
constexpr int ScoreUnit = 8;  // the score file
// The unit that failure reports name for a result file: the run's output
// unit, that of the score file.
constexpr int ResultUnit = ScoreUnit;

}  // namespace textio
