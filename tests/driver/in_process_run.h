// Runs the program in this process with a console of the test's own: the
// replies come from a temporary file and both output streams are captured.
// The run sees the C locale and no VORLAN4_* setting, whatever the caller's.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

struct InProcessResult {
  int exitStatus = -1;
  std::string out;  // console bytes, code page 932
  std::string err;
};

InProcessResult runInProcess(const std::string& replies, const std::filesystem::path& driveD);

// A drive folder holding data/map/, ready for a run.
std::filesystem::path makeDrive(const std::string& name);

}  // namespace testing_support
