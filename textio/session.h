// Setting up the console and the drives before a run starts.
#pragma once

#include <string>

namespace textio {

// Chooses the console encoding and makes a closed standard output a write
// failure instead of a silent end. Returns false and a message for the user
// when the encoding setting is refused.
bool startSession(std::string& message);

// Maps drive `letter` to the host directory `directory` (relative to the
// current directory), overriding VORLAN4_DRIVE_<letter>.
void mapDrive(char letter, const std::string& directory);

}  // namespace textio
