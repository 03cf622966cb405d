// Inside the Windows part of the platform layer: the host-error table that
// every file call of this system answers by.
#pragma once

#include <windows.h>

#include "platform/filesystem.h"

namespace platform {

inline FileAnswer answerForError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return FileAnswer::NotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return FileAnswer::AccessDenied;
    case ERROR_INVALID_DRIVE:
    case ERROR_NOT_READY:
      return FileAnswer::InvalidDrive;
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BAD_PATHNAME:
      return FileAnswer::InvalidName;
    default:
      return FileAnswer::OtherRefusal;
  }
}

// The refusals after which a file is opened again for reading only.
inline bool isWriteRefusal(DWORD error) { return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT; }

}  // namespace platform
