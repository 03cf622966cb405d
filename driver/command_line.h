// The command line of vorlan4. The replies to the program's questions always
// come from the console; the command line maps drives and asks for the
// result files beside the score file.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "driver/result_files.h"

namespace driver {

struct CommandLine {
  enum class Action { Run, Help, Version, Refuse } action = Action::Run;
  std::vector<std::pair<char, std::string>> drives;  // --drive x=DIR, in order
  ResultRequest results;                             // --export, --plot
  std::string problem;                               // why the line was refused
};

CommandLine parseCommandLine(int argc, const char* const* argv);
std::string usageText();
std::string versionText();

}  // namespace driver
