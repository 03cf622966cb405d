// A batch: the map files named on the command line analysed without the
// dialogue, several at once, their output printed in the order given.
#pragma once

#include <string>

#include "app/command_line.h"

namespace driver {

// Runs the batch of the command line and returns its exit status: 0 when
// every file succeeded, else the failure number of the first file, in the
// order given, that failed; 130 or 143 when it was interrupted. Returns 2
// and the problem, before any file is analysed, for a list that cannot be
// read or a file whose name is not that of a map file.
int runBatch(const CommandLine& line, std::string& problem);

}  // namespace driver
