// The program's libraries, loaded with LoadLibraryW.
#include <windows.h>

#include "platform/module.h"

namespace platform {

// The system looks for a library first in the program's own folder.
void* moduleFunction(const char* name, const char* function, std::string& problem) {
  const std::string file = std::string("lib") + name + ".dll";
  const std::wstring wide(file.begin(), file.end());  // the names are ASCII
  HMODULE library = ::LoadLibraryW(wide.c_str());
  if (library == nullptr) {
    problem = "cannot load " + file + " (error " + std::to_string(::GetLastError()) + ")";
    return nullptr;
  }
  FARPROC address = ::GetProcAddress(library, function);
  if (address == nullptr) {
    problem = std::string("no ") + function + " in " + file;
    return nullptr;
  }
  return reinterpret_cast<void*>(address);
}

bool modulesLoadable() { return true; }

void continueInProgram(const char* program, char**, std::string& problem) {
  problem = std::string("this program does not hand over to ") + program;
}

}  // namespace platform
