// Notices: single lines on the error stream that tell the user something
// about a run that goes on normally. They change neither the console output
// nor any file nor the exit status.
#pragma once

#include <string_view>

namespace textio {

// The typed map name was cut (at its twelfth byte or at its first blank) and
// `usedName` (code page 932 bytes) is what the run goes on with.
void noticeNameCut(std::string_view usedName);

}  // namespace textio
