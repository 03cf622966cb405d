// Runs the vorlan4 executable as a separate process, the way a user or a
// script does: replies on standard input, a drive folder, an encoding.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/environment.h"
#include "support/test_files.h"

namespace testing_support {

struct ProcessResult {
  int exitStatus = -1;
  std::string out;
  std::string err;
};

// Runs args[0] with the arguments, `input` on standard input and the
// variables set (and no other locale variable or VORLAN4_* setting), in
// `workingDirectory` when one is given.
ProcessResult runProgram(const std::vector<std::string>& args, const std::string& input,
                         const std::vector<std::pair<std::string, std::string>>& env,
                         const std::filesystem::path& workingDirectory = {});

// Runs args[0] in `workingDirectory` (no standard input, the settings of
// runProgram) and sends it `signal` as soon as `waitFor` exists. Its
// standard output is a pipe that is read only after the signal has been
// sent, so a run that prints as it goes is held back once the pipe is full:
// it cannot have ended before the signal, however fast the machine is.
// When the run ends before `waitFor` appears, no signal is sent.
ProcessResult interruptOnceThere(const std::vector<std::string>& args, const std::filesystem::path& workingDirectory,
                                 const std::filesystem::path& waitFor, int signal);

// A fresh scratch directory under the test temporary directory.
std::filesystem::path scratchDirectory(const std::string& name);

}  // namespace testing_support
