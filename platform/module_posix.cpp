#include <dlfcn.h>

#include "platform/module.h"

namespace platform {

// The program's RUNPATH names its own folder and the folder where its
// libraries are installed; dlopen searches it for libraries the program
// itself loads.
void* moduleFunction(const char* name, const char* function, std::string& problem) {
  const std::string file = std::string("lib") + name + ".so";
  void* library = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = ::dlerror();
    problem = reason != nullptr ? reason : "cannot load " + file;
    return nullptr;
  }
  void* address = ::dlsym(library, function);
  if (address == nullptr) {
    const char* reason = ::dlerror();
    problem = reason != nullptr ? reason : std::string("no ") + function + " in " + file;
  }
  return address;
}

}  // namespace platform
