// One whole run of the program, from the banner to the score file.
#pragma once

namespace driver {

// Runs the dialogue and the analysis on the console and the drives set up
// beforehand; returns the exit status (0, or the failure number).
int runVorlan4();

}  // namespace driver
