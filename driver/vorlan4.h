// One whole run of the program, from the banner to the score file.
#pragma once

#include "driver/result_files.h"

namespace driver {

// Runs the dialogue and the analysis on the console and the drives set up
// beforehand; returns the exit status (0, or the failure number). The result
// files asked for are written once the score file is complete.
int runVorlan4(const ResultRequest& results = {});

}  // namespace driver
