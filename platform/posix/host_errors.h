// Inside the POSIX part of the platform layer: the host-error table that
// every file call of this system answers by, and the one way it opens files.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/filesystem.h"

namespace platform {

inline FileAnswer answerForError(int error) {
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

// The refusals after which a file is opened again for reading only.
inline bool isWriteRefusal(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// open(2), never inherited by a child nor taken as a controlling terminal,
// retried when a signal interrupts it.
inline int openRetrying(const std::string& path, int flags, mode_t mode = 0666) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// openRetrying for a file that is read or written in place, which must be a
// file to be read twice or written at leisure: a FIFO or a socket (which a
// reader would wait on for ever, holding the write end itself) is refused
// with ESPIPE. The open itself does not wait for a FIFO's other end.
inline int openFileRetrying(const std::string& path, int flags, mode_t mode = 0666) {
  const int fd = openRetrying(path, flags | O_NONBLOCK, mode);
  if (fd < 0) return fd;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))) {
    ::close(fd);
    errno = ESPIPE;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace platform
