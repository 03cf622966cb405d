// One whole run of the program, from the banner to the score file.
#pragma once

#include "results/result_files.h"

namespace driver {

// Runs the dialogue and the analysis on the console and the drives set up
// beforehand; returns the exit status (0, or the failure number). The result
// files asked for are written once the score file is complete.
//
// The run starts by clearing its tables (driver::tables), so that runs made
// one after another in one process each see them zero. A process's first run
// may say that they are still as the program was loaded (zero) and skip that.
enum class RunTablesState { Used, AsLoaded };
int runVorlan4(const ResultRequest& results = {}, RunTablesState state = RunTablesState::Used);

}  // namespace driver
