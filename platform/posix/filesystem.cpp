// The file system on POSIX: drive directories are host directories, names
// are looked up ignoring ASCII letter case where no exact name exists, and
// errno values become the answers of the file connection rules.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/encoding.h"
#include "platform/filesystem.h"
#include "platform/host.h"
#include "platform/posix/host_errors.h"

namespace platform {
namespace {

std::string currentHostDirectory() {
  std::string dir(PATH_MAX, '\0');
  if (::getcwd(dir.data(), dir.size()) == nullptr) return "/";
  dir.resize(std::strlen(dir.c_str()));
  return dir;
}

// Relative drive directories are taken against the directory the program
// started in, even if something changes the current directory later.
const std::string startupDirectory = currentHostDirectory();

bool isWithin(const std::string& dir, const std::string& root) {
  if (root == "/") return true;
  return dir == root || (dir.size() > root.size() && dir.compare(0, root.size(), root) == 0 &&
                         dir[root.size()] == '/');
}

enum class Lookup { Found, Ambiguous };

// Finds `name` in `dir`: the exact name when it exists, else the one entry
// that differs from it only in ASCII letter case, else the name as given.
Lookup lookUpComponent(const std::string& dir, const std::string& name, std::string& found) {
  found = name;
  struct stat info {};
  const std::string exact = dir + "/" + name;
  if (::lstat(exact.c_str(), &info) == 0 || errno != ENOENT) return Lookup::Found;
  struct CloseDirectory {
    void operator()(DIR* listing) const { ::closedir(listing); }
  };
  std::unique_ptr<DIR, CloseDirectory> listing(::opendir(dir.c_str()));
  if (!listing) return Lookup::Found;
  int matches = 0;
  while (const dirent* entry = ::readdir(listing.get())) {
    if (asciiCaseEqual(entry->d_name, name)) {
      found = entry->d_name;
      ++matches;
    }
  }
  if (matches > 1) return Lookup::Ambiguous;
  if (matches == 0) found = name;
  return Lookup::Found;
}

void fail(OpenedFile& file, int error) {
  file.answer = answerForError(error);
  if (file.answer == FileAnswer::OtherRefusal) file.osError = error;
}

// An existing file opened by its exact host path, where every component is
// there as named: the case-insensitive look-up would choose the same
// components, and the drive's directory evidently exists. Files that are to
// be created, and every failure, go the full way.
int openExactlyNamed(const ResolvedPath& path, OpenIntent intent) {
  if (intent != OpenIntent::Existing && intent != OpenIntent::CreateIfMissing) return -1;
  // Read and write: a directory is refused, so what opens is a file.
  return openFileRetrying(exactHostPath(path), O_RDWR);
}

}  // namespace

namespace host {

const char separator = '/';
const bool defaultDrivesAreSystemDrives = false;

std::string absoluteDirectory(std::string_view dir) {
  std::string result = (!dir.empty() && dir.front() == '/')
                           ? std::string(dir)
                           : startupDirectory + "/" + std::string(dir);
  while (result.size() > 1 && result.back() == '/') result.pop_back();
  return result;
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// Where Windows drives appear under WSL.
std::string defaultDriveDirectory(int index) {
  if (index == 'D' - 'A') return "/mnt/d";
  return {};
}

bool isDirectory(const std::string& dir) {
  struct stat info {};
  return ::stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The mapped drive whose directory holds the current host directory (the
// deepest one), with the current directory's components below that drive's
// root.
bool currentDrive(char& letter, std::vector<std::string>& components, std::string& hint) {
  const std::string cwd = currentHostDirectory();
  std::string bestRoot;
  letter = 0;
  for (char candidate = 'a'; candidate <= 'z'; ++candidate) {
    const std::string dir = driveDirectory(candidate);
    if (dir.empty()) continue;
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(dir.c_str(), nullptr), &std::free);
    if (!real) continue;
    const std::string root = real.get();
    if (isWithin(cwd, root) && (letter == 0 || root.size() > bestRoot.size())) {
      letter = candidate;
      bestRoot = root;
    }
  }
  if (letter == 0) {
    hint = "the current directory " + hostTextForReport(cwd) +
           " lies on no mapped drive; map one with VORLAN4_DRIVE_X=DIR or --drive x=DIR";
    return false;
  }
  appendHostComponents(bestRoot == "/" ? cwd : cwd.substr(bestRoot.size()), '/', components);
  return true;
}

}  // namespace host

OpenedFile openProgramFile(std::string_view cp932Path, OpenIntent intent) {
  OpenedFile file;
  ResolvedPath path = resolveWithoutDriveCheck(cp932Path);
  file.reportName = path.reportName;
  file.hint = path.hint;
  if (path.answer != FileAnswer::Done) {
    file.answer = path.answer;
    return file;
  }
  if (const int fd = openExactlyNamed(path, intent); fd >= 0) {
    file.fd = fd;
    file.hostPath = exactHostPath(path);
    return file;
  }
  if (!checkDrive(path.drive, path.hint)) {
    file.answer = FileAnswer::InvalidDrive;
    file.hint = path.hint;
    return file;
  }

  std::string hostPath = driveDirectory(path.drive);
  for (const std::string& component : path.components) {
    std::string utf8, found;
    cp932ToUtf8(component, utf8);  // checked by resolveProgramPath
    if (lookUpComponent(hostPath, utf8, found) == Lookup::Ambiguous) {
      file.answer = FileAnswer::InvalidName;
      return file;
    }
    hostPath += "/" + found;
  }

  int flags = O_RDWR;
  bool readOnlyFallback = true;
  switch (intent) {
    case OpenIntent::Existing:
      break;
    case OpenIntent::CreateIfMissing:
      flags |= O_CREAT;
      break;
    case OpenIntent::CreateNew:
    case OpenIntent::Scratch:
      flags |= O_CREAT | O_EXCL;
      readOnlyFallback = false;
      break;
    case OpenIntent::Replace:
      flags |= O_CREAT | O_TRUNC;
      readOnlyFallback = false;
      break;
  }

  int fd = openFileRetrying(hostPath, flags);
  if (fd < 0 && readOnlyFallback && isWriteRefusal(errno)) {
    const int writeError = errno;
    fd = openFileRetrying(hostPath, O_RDONLY);
    if (fd >= 0) {
      file.readOnly = true;
    } else if (errno == ENOENT) {
      // A file that could not be created where writing is refused.
      errno = writeError;
    }
  }
  if (fd < 0) {
    fail(file, errno);
    return file;
  }

  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    fail(file, EISDIR);
    return file;
  }
  if (intent == OpenIntent::Scratch) ::unlink(hostPath.c_str());
  file.fd = fd;
  file.hostPath = std::move(hostPath);
  return file;
}

int readFileBytes(int fd, char* buffer, std::size_t size, std::size_t& got) {
  got = 0;
  ssize_t count;
  do {
    count = ::read(fd, buffer, size);
  } while (count < 0 && errno == EINTR);
  if (count < 0) return errno;
  got = static_cast<std::size_t>(count);
  return 0;
}

std::size_t regularFileSize(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) return 0;
  return static_cast<std::size_t>(info.st_size);
}

int cutFileToStart(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return errno;
  if (!S_ISREG(info.st_mode)) return 0;
  if (::ftruncate(fd, 0) != 0) return errno;
  if (::lseek(fd, 0, SEEK_SET) < 0) return errno;
  return 0;
}

int writeFileBytes(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::write(fd, bytes.data(), bytes.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return 0;
}

int closeFile(int fd) {
  // On Linux the descriptor is gone even when close reports EINTR.
  if (::close(fd) != 0 && errno != EINTR) return errno;
  return 0;
}

}  // namespace platform
