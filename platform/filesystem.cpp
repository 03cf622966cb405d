#include "platform/filesystem.h"

#include <array>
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

namespace platform {
namespace {

constexpr std::size_t LongestAbsolutePath = 256;  // bytes, in the program's form
constexpr char ProgramSeparator = '\\';

std::string currentHostDirectory() {
  std::string dir(PATH_MAX, '\0');
  if (::getcwd(dir.data(), dir.size()) == nullptr) return "/";
  dir.resize(std::strlen(dir.c_str()));
  return dir;
}

// Relative drive directories are taken against the directory the program
// started in, even if something changes the current directory later.
const std::string startupDirectory = currentHostDirectory();

std::array<std::string, 26> commandLineDrives;

int driveIndex(char letter) {
  if (letter >= 'a' && letter <= 'z') return letter - 'a';
  if (letter >= 'A' && letter <= 'Z') return letter - 'A';
  return -1;
}

std::string absoluteHostDirectory(std::string_view dir) {
  std::string result = (!dir.empty() && dir.front() == '/')
                           ? std::string(dir)
                           : startupDirectory + "/" + std::string(dir);
  while (result.size() > 1 && result.back() == '/') result.pop_back();
  return result;
}

bool isLeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

bool isSeparator(char byte) { return byte == '\\' || byte == '/'; }

// Splits at characters: the second byte of a double-byte character is never
// a separator. `.` components are dropped; `..` removes the previous
// component and stays at the root.
void appendComponents(std::string_view path, std::vector<std::string>& components) {
  std::string component;
  auto finish = [&] {
    if (component == "..") {
      if (!components.empty()) components.pop_back();
    } else if (!component.empty() && component != ".") {
      components.push_back(component);
    }
    component.clear();
  };
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char byte = path[i];
    if (isLeadByte(static_cast<unsigned char>(byte)) && i + 1 < path.size()) {
      component += byte;
      component += path[++i];
    } else if (isSeparator(byte)) {
      finish();
    } else {
      component += byte;
    }
  }
  finish();
}

// Only single-byte characters are tested: a trail byte may equal any of them.
bool componentHasInvalidCharacter(std::string_view component) {
  for (std::size_t i = 0; i < component.size(); ++i) {
    const auto byte = static_cast<unsigned char>(component[i]);
    if (isLeadByte(byte) && i + 1 < component.size()) {
      ++i;
      continue;
    }
    if (byte >= 1 && byte <= 31) return true;
    if (std::string_view("<>:\"|?*").find(static_cast<char>(byte)) != std::string_view::npos)
      return true;
  }
  return false;
}

// A host text for the report lines, which are code page 932: converted where
// it can be, otherwise its non-ASCII bytes shown as '?'.
std::string hostTextForReport(std::string_view utf8) {
  std::string cp932;
  if (utf8ToCp932(utf8, cp932)) return cp932;
  std::string shown(utf8);
  for (char& byte : shown)
    if (static_cast<unsigned char>(byte) >= 0x80) byte = '?';
  return shown;
}

std::string mappingAdvice(char letter) {
  const char upper = static_cast<char>('A' + driveIndex(letter));
  const char lower = static_cast<char>('a' + driveIndex(letter));
  return std::string("map it with VORLAN4_DRIVE_") + upper + "=DIR or --drive " + lower + "=DIR";
}

bool isHostDirectory(const std::string& dir) {
  struct stat info {};
  return ::stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Checks that the drive is mapped onto an existing directory; else the hint.
bool checkDrive(char letter, std::string& hint) {
  const char upper = static_cast<char>('A' + driveIndex(letter));
  const std::string dir = driveDirectory(letter);
  if (dir.empty()) {
    hint = std::string("drive ") + upper + ": is not mapped to a host directory; " +
           mappingAdvice(letter);
    return false;
  }
  if (!isHostDirectory(dir)) {
    hint = std::string("drive ") + upper + ": is the host directory " + hostTextForReport(dir) +
           ", which does not exist or is not a directory; " + mappingAdvice(letter);
    return false;
  }
  return true;
}

bool isWithin(const std::string& dir, const std::string& root) {
  if (root == "/") return true;
  return dir == root || (dir.size() > root.size() && dir.compare(0, root.size(), root) == 0 &&
                         dir[root.size()] == '/');
}

// The drive of a path without a drive letter: the mapped drive whose
// directory holds the current host directory (the deepest one), with the
// current directory's components below that drive's root.
bool findCurrentDrive(char& letter, std::vector<std::string>& components, std::string& hint) {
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
  std::string below = bestRoot == "/" ? cwd : cwd.substr(bestRoot.size());
  std::size_t start = 0;
  while (start < below.size()) {
    std::size_t end = below.find('/', start);
    if (end == std::string::npos) end = below.size();
    if (end > start) {
      // A host name that code page 932 lacks cannot be shown; it stays
      // unusable in the program's form.
      std::string cp932;
      if (!utf8ToCp932(std::string_view(below).substr(start, end - start), cp932)) cp932.clear();
      components.push_back(cp932.empty() ? std::string(1, '?') : cp932);
    }
    start = end + 1;
  }
  return true;
}

bool asciiCaseEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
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

FileAnswer answerForError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return FileAnswer::NotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return FileAnswer::AccessDenied;
    case ENAMETOOLONG:
      return FileAnswer::InvalidName;
    default:
      return FileAnswer::OtherRefusal;
  }
}

bool isWriteRefusal(int error) { return error == EACCES || error == EPERM || error == EROFS; }

int openRetryingInterrupts(const std::string& path, int flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

void fail(OpenedFile& file, int error) {
  file.answer = answerForError(error);
  if (file.answer == FileAnswer::OtherRefusal) file.osError = error;
}

}  // namespace

bool setDriveDirectory(char letter, std::string_view hostDir) {
  const int index = driveIndex(letter);
  if (index < 0 || hostDir.empty()) return false;
  commandLineDrives[static_cast<std::size_t>(index)] = absoluteHostDirectory(hostDir);
  return true;
}

bool setDriveFromOption(std::string_view option) {
  if (option.size() < 3 || option[1] != '=') return false;
  return setDriveDirectory(option[0], option.substr(2));
}

void clearDriveDirectories() {
  for (std::string& dir : commandLineDrives) dir.clear();
}

std::string driveDirectory(char letter) {
  const int index = driveIndex(letter);
  if (index < 0) return {};
  const std::string& given = commandLineDrives[static_cast<std::size_t>(index)];
  if (!given.empty()) return given;
  const std::string variable = std::string("VORLAN4_DRIVE_") + static_cast<char>('A' + index);
  if (const char* value = std::getenv(variable.c_str()); value != nullptr && *value != '\0')
    return absoluteHostDirectory(value);
  if (index == 'D' - 'A') return "/mnt/d";
  return {};
}

namespace {

// The path without its drive check; resolveProgramPath adds it.
ResolvedPath resolveWithoutDriveCheck(std::string_view cp932Path) {
  ResolvedPath result;
  if (cp932Path.empty()) {
    result.answer = FileAnswer::InvalidName;
    return result;
  }
  std::string_view rest = cp932Path;
  const bool hasDrive = cp932Path.size() >= 2 && driveIndex(cp932Path[0]) >= 0 &&
                        cp932Path[1] == ':';
  if (hasDrive) {
    result.drive = cp932Path[0];
    rest.remove_prefix(2);
  } else {
    std::vector<std::string> current;
    if (!findCurrentDrive(result.drive, current, result.hint)) {
      result.answer = FileAnswer::InvalidDrive;
      result.reportName = std::string(cp932Path);
      return result;
    }
    // A path that starts with a separator begins at the drive's root.
    if (!isSeparator(rest.front())) result.components = std::move(current);
  }
  appendComponents(rest, result.components);

  result.reportName = std::string(1, result.drive) + ":";
  if (result.components.empty()) result.reportName += ProgramSeparator;
  for (const std::string& component : result.components)
    result.reportName += ProgramSeparator + component;

  bool validName = result.reportName.size() <= LongestAbsolutePath;
  for (const std::string& component : result.components) {
    std::string utf8;
    if (componentHasInvalidCharacter(component) || !cp932ToUtf8(component, utf8) ||
        utf8.find('/') != std::string::npos || utf8.find('\0') != std::string::npos)
      validName = false;
  }
  if (!validName) result.answer = FileAnswer::InvalidName;
  return result;
}

// An existing file opened by its exact host path, where every component is
// there as named: the case-insensitive look-up would choose the same
// components, and the drive's directory evidently exists. Files that are to
// be created, and every failure, go the full way.
int openExactlyNamed(const ResolvedPath& path, OpenIntent intent) {
  if (intent != OpenIntent::Existing && intent != OpenIntent::CreateIfMissing) return -1;
  std::string hostPath = driveDirectory(path.drive);
  for (const std::string& component : path.components) {
    std::string utf8;
    cp932ToUtf8(component, utf8);  // checked when the path was resolved
    hostPath += "/" + utf8;
  }
  // Read and write: a directory is refused, so what opens is a file.
  return openRetryingInterrupts(hostPath, O_RDWR);
}

}  // namespace

ResolvedPath resolveProgramPath(std::string_view cp932Path) {
  ResolvedPath result = resolveWithoutDriveCheck(cp932Path);
  if (result.answer == FileAnswer::Done && !checkDrive(result.drive, result.hint))
    result.answer = FileAnswer::InvalidDrive;
  return result;
}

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

  int fd = openRetryingInterrupts(hostPath, flags);
  if (fd < 0 && readOnlyFallback && isWriteRefusal(errno)) {
    const int writeError = errno;
    fd = openRetryingInterrupts(hostPath, O_RDONLY);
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
