// The program's libraries, loaded with the dynamic linker.
#include <dlfcn.h>

#include "platform/module.h"

namespace platform {
namespace {

// The folder of the program (the object that holds this code), with a
// trailing slash; empty where the system does not say.
std::string programFolder() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&moduleFunction), &info) == 0 || info.dli_fname == nullptr)
    return {};
  const std::string path = info.dli_fname;
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

// First beside the program; then where the dynamic linker looks for the
// program's libraries, its RUNPATH naming the folder they are installed in.
// (Asking by the bare name alone is not enough: where dlopen is intercepted,
// as by the sanitizers, the RUNPATH consulted is not the program's.)
void* moduleFunction(const char* name, const char* function, std::string& problem) {
  const std::string file = std::string("lib") + name + ".so";
  void* library = nullptr;
  if (const std::string folder = programFolder(); !folder.empty())
    library = ::dlopen((folder + file).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) library = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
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

bool modulesLoadable() { return true; }

// This program loads its libraries itself: there is nothing to continue in.
void continueInProgram(const char* program, char**, std::string& problem) {
  problem = std::string("this program does not hand over to ") + program;
}

}  // namespace platform
