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

// What the help says where systems differ, in words.
struct SystemHelp {
  std::string driveDDefault;           // drive d: where nothing maps it
  std::string consoleEncodingDefault;  // VORLAN4_CONSOLE_ENCODING unset
  std::string failureStatus;           // the exit status after a failure
  std::string interruptions;           // what stops a batch
  std::string interruptionStatus;      // the exit status it then ends with
};
SystemHelp systemHelp();

}  // namespace textio
