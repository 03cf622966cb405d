// Whole files written at once: the result files of a run, each made in one
// piece from text that is complete before the file is touched.
#pragma once

#include <string>
#include <string_view>

#include "platform/filesystem.h"

namespace platform {

struct WrittenFile {
  enum class Step { Done, Open, Write, Close } failedAt = Step::Done;
  FileAnswer answer = FileAnswer::Done;  // for a failed open
  int osError = 0;                       // the host's error, where there is one
  std::string reportName;                // as in ResolvedPath
  std::string hint;                      // as in ResolvedPath
};

// Creates the file at the program path, or cuts an existing one to zero
// length, and writes `bytes` into it. The path is resolved and looked up as
// openProgramFile does.
WrittenFile writeWholeFile(std::string_view cp932Path, std::string_view bytes);

}  // namespace platform
