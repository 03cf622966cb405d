// Files named by host paths on a POSIX system.
#include "platform/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "platform/posix/host_errors.h"

namespace platform {
namespace {

template <typename File>
void refuse(File& file, int error) {
  file.answer = answerForError(error);
  if (file.answer == FileAnswer::OtherRefusal) file.osError = error;
}

// The folder part of a path ("." for a bare name) and the last component.
void splitPath(const std::string& path, std::string& folder, std::string& name) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    folder.assign(1, '.');
    name.assign(path);
  } else {
    folder.assign(path, 0, slash == 0 ? 1 : slash);
    name.assign(path, slash + 1, std::string::npos);
  }
}

// Names for temporary files: unique among the processes running by the
// process id, within the process by a counter (O_EXCL settles the rest).
std::string temporaryName() {
  static std::atomic<unsigned long> counter{0};
  char text[64];
  std::snprintf(text, sizeof text, ".vorlan4-%ld-%lu.tmp", static_cast<long>(::getpid()),
                counter.fetch_add(1));
  return text;
}

const char* kindOfNonRegularFile(mode_t mode) {
  if (S_ISFIFO(mode)) return "not a regular file but a FIFO (named pipe)";
  if (S_ISSOCK(mode)) return "not a regular file but a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "not a regular file but a device";
  return nullptr;
}

}  // namespace

OpenedFile openHostFile(const std::string& hostPath) {
  OpenedFile file;
  // A FIFO, a socket or a device is refused unopened; one put in the file's
  // place after this look is refused once it is open (O_NONBLOCK: a FIFO
  // does not hold the open).
  struct stat before {};
  if (::stat(hostPath.c_str(), &before) == 0) {
    if (const char* kind = kindOfNonRegularFile(before.st_mode)) {
      file.answer = FileAnswer::OtherRefusal;
      file.hint = kind;
      return file;
    }
  }
  int fd = openRetrying(hostPath, O_RDWR | O_NONBLOCK | O_NOCTTY);
  if (fd < 0 && isWriteRefusal(errno)) {
    fd = openRetrying(hostPath, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (fd >= 0) file.readOnly = true;
  }
  if (fd < 0) {
    refuse(file, errno);
    return file;
  }
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    refuse(file, EISDIR);
    return file;
  }
  if (const char* kind = kindOfNonRegularFile(info.st_mode)) {
    ::close(fd);
    file.answer = FileAnswer::OtherRefusal;
    file.hint = kind;
    return file;
  }
  // O_NONBLOCK stays: it changes nothing for a regular file.
  file.fd = fd;
  return file;
}

bool regularFileTime(const std::string& hostPath, long long& time) {
  struct stat info {};
  if (::stat(hostPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  time = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  return true;
}

bool regularFileAge(const std::string& hostPath, double& seconds) {
  long long modified = 0;
  struct timespec now {};
  if (!regularFileTime(hostPath, modified) || ::clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  seconds = (static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec) -
             static_cast<double>(modified)) / 1e9;
  return true;
}

bool isFolder(const std::string& hostPath) {
  struct stat info {};
  return ::stat(hostPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool nothingAt(const std::string& hostPath) {
  struct stat info {};
  if (::stat(hostPath.c_str(), &info) == 0) return false;
  return errno == ENOENT || errno == ENOTDIR;
}

bool listFolder(const std::string& hostPath, std::vector<FolderEntry>& entries) {
  entries.clear();
  DIR* folder = ::opendir(hostPath.c_str());
  if (folder == nullptr) return false;
  const int folderFd = ::dirfd(folder);
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool isSubfolder = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat info {};
      isSubfolder = ::fstatat(folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISDIR(info.st_mode);
    }
    entries.push_back({std::string(name), isSubfolder});
  }
  ::closedir(folder);
  return true;
}

char pathSeparator() { return '/'; }

ReplacementFile openReplacement(const std::string& hostPath) {
  ReplacementFile file;
  file.targetPath = hostPath;
  // A symbolic link is followed: the file it names is the one replaced.
  struct stat link {};
  if (::lstat(hostPath.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(hostPath.c_str(), nullptr), &std::free);
    if (real) file.targetPath = real.get();
  }

  // A FIFO or a socket in the score file's place is never opened: writing
  // to it would wait for a reader, or go nowhere.
  struct stat before {};
  if (::stat(file.targetPath.c_str(), &before) == 0 && (S_ISFIFO(before.st_mode) || S_ISSOCK(before.st_mode))) {
    file.answer = FileAnswer::OtherRefusal;
    file.hint = kindOfNonRegularFile(before.st_mode);
    return file;
  }
  mode_t mode = 0666;
  int fd = openRetrying(file.targetPath, O_RDWR);
  if (fd >= 0) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
      refuse(file, errno);
      ::close(fd);
      return file;
    }
    file.targetExisted = true;
    if (!S_ISREG(info.st_mode)) {
      file.fd = fd;
      file.direct = true;
      return file;
    }
    mode = info.st_mode & 07777;
    ::close(fd);
  } else if (isWriteRefusal(errno)) {
    const int writeError = errno;
    fd = openRetrying(file.targetPath, O_RDONLY);
    if (fd >= 0) {
      file.fd = fd;
      file.readOnly = true;
      file.direct = true;
      file.targetExisted = true;
      return file;
    }
    refuse(file, errno == ENOENT ? writeError : errno);
    return file;
  } else if (errno != ENOENT) {
    refuse(file, errno);
    return file;
  }

  std::string folder, name;
  splitPath(file.targetPath, folder, name);
  for (int attempt = 0; attempt < 100; ++attempt) {
    file.temporaryPath = folder + "/" + temporaryName();
    fd = openRetrying(file.temporaryPath, O_RDWR | O_CREAT | O_EXCL, 0666);
    if (fd >= 0 || errno != EEXIST) break;
  }
  if (fd < 0) {
    refuse(file, errno);
    file.temporaryPath.clear();
    return file;
  }
  // The replacement keeps the permissions of the file it replaces; a new
  // file gets those the process creates files with.
  if (file.targetExisted) (void)::fchmod(fd, mode);
  file.fd = fd;
  return file;
}

bool keepSameFile(const std::string& hostPath, std::string_view bytes) {
  struct stat before {};
  if (::stat(hostPath.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) return false;
  // Opened without waiting, so that a FIFO put there since never holds the batch.
  const int fd = openRetrying(hostPath, O_RDWR | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat info {};
  bool same = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
              static_cast<std::size_t>(info.st_size) == bytes.size();
  char piece[1 << 15];
  std::size_t compared = 0;
  while (same && compared < bytes.size()) {
    const ssize_t got = ::read(fd, piece, std::min(sizeof piece, bytes.size() - compared));
    if (got < 0 && errno == EINTR) continue;
    same = got > 0 && std::memcmp(piece, bytes.data() + compared, static_cast<std::size_t>(got)) == 0;
    if (same) compared += static_cast<std::size_t>(got);
  }
  // One byte more would mean the file grew while it was read.
  if (same) same = ::read(fd, piece, 1) == 0 && ::futimens(fd, nullptr) == 0;
  ::close(fd);
  return same;
}

int replaceWithTemporary(const ReplacementFile& file) {
  if (::rename(file.temporaryPath.c_str(), file.targetPath.c_str()) != 0) return errno;
  return 0;
}

int removeHostFile(const std::string& hostPath) {
  if (::unlink(hostPath.c_str()) != 0) return errno;
  return 0;
}

int readWholeHostFile(const std::string& hostPath, std::string& bytes) {
  bytes.clear();
  const bool standardInput = hostPath == "-";
  const int fd = standardInput ? STDIN_FILENO : openRetrying(hostPath, O_RDONLY);
  if (fd < 0) return errno;
  int error = 0;
  char piece[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, piece, sizeof piece);
    if (got < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    if (got == 0) break;
    bytes.append(piece, static_cast<std::size_t>(got));
  }
  if (!standardInput) ::close(fd);
  return error;
}

FileAnswer hostErrorAnswer(int error) { return answerForError(error); }

int makeHostFolders(const std::string& hostPath) {
  for (std::size_t end = 1; end <= hostPath.size(); ++end) {
    if (end < hostPath.size() && hostPath[end] != '/') continue;
    if (hostPath[end - 1] == '/') continue;
    const std::string folder = hostPath.substr(0, end);
    if (::mkdir(folder.c_str(), 0777) == 0) continue;
    const int error = errno;
    struct stat info {};
    if (error == EEXIST && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
    return error == EEXIST ? ENOTDIR : error;
  }
  return 0;
}

bool folderKeysUpward(const std::string& hostPath, std::vector<std::string>& keys) {
  keys.clear();
  std::string folder = hostPath;
  struct stat info {};
  while (!folder.empty() && ::stat(folder.c_str(), &info) != 0) {
    while (!folder.empty() && folder.back() == '/' && folder.size() > 1) folder.pop_back();
    const std::size_t slash = folder.find_last_of('/');
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash == 0 ? 1 : slash);
  }
  if (folder.empty()) folder.assign(1, '.');
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(folder.c_str(), nullptr), &std::free);
  if (!real) return false;
  std::string path = real.get();
  for (;;) {
    std::string key;
    if (!existingFileKey(path, key)) return !keys.empty();
    keys.push_back(key);
    if (path == "/") return true;
    const std::size_t slash = path.find_last_of('/');
    if (slash == 0 || slash == std::string::npos)
      path.assign(1, '/');
    else
      path.resize(slash);
  }
}

bool existingFileKey(const std::string& hostPath, std::string& key, long long* time) {
  struct stat info {};
  if (::stat(hostPath.c_str(), &info) != 0) return false;
  key = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
  if (time != nullptr)
    *time = S_ISREG(info.st_mode) ? static_cast<long long>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec
                                  : -1;
  return true;
}

// A file that is there is known by itself, so that a link to an earlier
// score file is that file; a name yet to be made, by its folder and name.
bool fileNameKey(const std::string& hostPath, std::string& key, long long* time) {
  if (time != nullptr) *time = -1;
  if (existingFileKey(hostPath, key, time)) return true;
  std::string folder, name;
  splitPath(hostPath, folder, name);
  // A folder not made yet (below -o DIR) is named through the nearest
  // folder above it that is there.
  if (folder.size() >= hostPath.size() || !fileNameKey(folder, key)) return false;
  key += "/" + name;
  return true;
}

}  // namespace platform
