// The data every benchmark works on: the 500-record AT sample, held on a
// drive in memory (a tmpfs directory), with the console writing into memory.
#pragma once

#include <string>

namespace bench {

// Once per process: copies the sample to <tmpfs>/data/map/sample.txt, maps
// drive d: there, points the console at in-memory streams and chooses the
// sample as the run's map file. Later calls only rewind the console.
void prepareSampleDrive();

// Chooses the sample again and clears the tables (as a run starts).
void chooseSample();

// The score file the last analysis wrote, read back into `bytes`.
void readScoreFile(std::string& bytes);

}  // namespace bench
