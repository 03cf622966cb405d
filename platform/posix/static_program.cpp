// The module functions of the program linked statically (the default build
// on Linux): it starts without the dynamic linker and the shared C library,
// which is a large part of a short run, but cannot load a library. A run that
// needs one (the pictures) continues in the dynamically linked build of the
// same program, which lies beside it in the build folder and is installed
// beside the libraries. This object is linked into that one executable only,
// before the platform library, so the library's own loader is left out.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/module.h"

namespace platform {
namespace {

// The folder of this executable, with a trailing slash; empty where the
// system does not say.
std::string programFolder() {
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  const std::string file(path, static_cast<std::size_t>(length));
  const std::size_t slash = file.rfind('/');
  return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

}  // namespace

void* moduleFunction(const char* name, const char*, std::string& problem) {
  problem = std::string("this program is linked statically and cannot load lib") + name + ".so";
  return nullptr;
}

bool modulesLoadable() { return false; }

void continueInProgram(const char* program, char** argv, std::string& problem) {
  const std::string folder = programFolder();
  if (folder.empty()) {
    problem = "cannot find the folder of this program";
    return;
  }
  // Beside the program (the build folder), then where its libraries are installed.
  const std::string candidates[] = {folder + program, folder + VORLAN4_LIBRARY_FOLDER "/" + program};
  int error = ENOENT;
  for (const std::string& candidate : candidates) {
    ::execv(candidate.c_str(), argv);
    if (errno != ENOENT) error = errno;
  }
  problem = std::string("cannot start ") + program + " (" + std::strerror(error) +
            "), the build of vorlan4 that loads libraries, beside " + folder +
            " or in " + folder + VORLAN4_LIBRARY_FOLDER;
}

}  // namespace platform
