// Libraries of the program that are loaded only when a run needs them.
#pragma once

#include <string>

namespace platform {

// Loads the program's library `name` (without the prefix and suffix the
// system gives a library's file name), found beside the program or where it
// was installed, and returns the address of its function `function`; a null
// pointer and the system's reason in `problem` where either is missing. A
// library stays loaded for the rest of the process.
void* moduleFunction(const char* name, const char* function, std::string& problem);

}  // namespace platform
