// Files named by host paths on a POSIX system.
#include "platform/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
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

}  // namespace

OpenedFile openHostFile(const std::string& hostPath) {
  OpenedFile file;
  int fd = openFileRetrying(hostPath, O_RDWR);
  if (fd < 0 && isWriteRefusal(errno)) {
    fd = openFileRetrying(hostPath, O_RDONLY);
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
  file.fd = fd;
  return file;
}

ReplacementFile openReplacement(const std::string& hostPath) {
  ReplacementFile file;
  file.targetPath = hostPath;
  // A symbolic link is followed: the file it names is the one replaced.
  struct stat link {};
  if (::lstat(hostPath.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(hostPath.c_str(), nullptr), &std::free);
    if (real) file.targetPath = real.get();
  }

  mode_t mode = 0666;
  int fd = openFileRetrying(file.targetPath, O_RDWR);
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
    fd = openFileRetrying(file.targetPath, O_RDONLY);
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

bool existingFileKey(const std::string& hostPath, std::string& key) {
  struct stat info {};
  if (::stat(hostPath.c_str(), &info) != 0) return false;
  key = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
  return true;
}

bool fileNameKey(const std::string& hostPath, std::string& key) {
  std::string folder, name;
  splitPath(hostPath, folder, name);
  if (!existingFileKey(folder, key)) return false;
  key += "/" + name;
  return true;
}

}  // namespace platform
