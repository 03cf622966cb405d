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

// Whether this program can load its libraries at all. The program linked
// statically for a fast start cannot (platform/static_program.cpp); it has a
// dynamically linked build beside its libraries, `program`, that can.
bool modulesLoadable();

// Replaces this process with the program's build `program` (found beside
// the program or where its libraries are installed), given `argv` as they
// are. Returns only where that cannot be done, with the reason in `problem`.
void continueInProgram(const char* program, char** argv, std::string& problem);

}  // namespace platform
