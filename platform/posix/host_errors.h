// Inside the POSIX part of the platform layer: the host-error table that
// every file call of this system answers by, and the one way it opens files.
#pragma once

#include <fcntl.h>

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

}  // namespace platform
