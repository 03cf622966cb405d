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

// A fresh scratch directory under the test temporary directory.
std::filesystem::path scratchDirectory(const std::string& name);

}  // namespace testing_support
