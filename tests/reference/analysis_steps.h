// The steps of an analysis after the dialogue, for tests and benchmarks that
// run them on a drive of their own: both readings of the map data file, the
// lead matrix, centring, CR, HOQRVS with the report, the shares and the score
// file, exactly as a run takes them.
#pragma once

namespace reference {

// Clears the tables and sets the paths a run would compose for the map name
// (up to 12 characters, no blank) and the data kind (1 = AT, 2 = STT).
void chooseMapFile(const char* name, int kind);

// Runs the steps; a failure throws textio::RunEnded as in a run.
void runAnalysisSteps();

// The same steps with the straightforward centring, CR, HOQRVS and shares.
void runReferenceAnalysisSteps();

}  // namespace reference
