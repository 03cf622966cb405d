// The file system on Windows: real drive letters (a letter that the command
// line or the environment maps is a folder), names converted from code page
// 932 to UTF-16 and opened with the wide-character API in binary mode, the
// file system's own rules for letter case, and Windows error codes turned
// into the answers of the file connection rules.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdint>

#include "platform/encoding.h"
#include "platform/filesystem.h"
#include "platform/host.h"
#include "platform/windows/host_errors.h"
#include "platform/windows/wide.h"

namespace platform {
namespace {

using windows::narrow;
using windows::widen;

std::string currentHostDirectory() {
  const DWORD size = ::GetCurrentDirectoryW(0, nullptr);
  std::wstring dir(size, L'\0');
  const DWORD got = ::GetCurrentDirectoryW(size, dir.data());
  dir.resize(got < size ? got : 0);
  return narrow(dir);
}

// Relative drive directories are taken against the folder the program
// started in, even if something changes the current directory later.
const std::string startupDirectory = currentHostDirectory();

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool isRelative(std::string_view dir) {
  if (dir.size() >= 2 && driveIndex(dir[0]) >= 0 && dir[1] == ':') return false;
  return dir.empty() || !isSeparator(dir.front());
}

// "E:" is the root of drive E:, not the current directory on it.
std::wstring hostPathForSystem(const std::string& hostPath) {
  std::wstring wide = widen(hostPath);
  if (wide.size() == 2 && wide[1] == L':') wide += L'\\';
  return wide;
}

bool isWithin(const std::string& dir, const std::string& root) {
  if (dir.size() < root.size() || !asciiCaseEqual(std::string_view(dir).substr(0, root.size()), root))
    return false;
  return dir.size() == root.size() || isSeparator(dir[root.size()]);
}

bool isDirectoryPath(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

HANDLE openHandle(const std::wstring& path, DWORD access, DWORD disposition, DWORD flags) {
  return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, disposition, FILE_ATTRIBUTE_NORMAL | flags, nullptr);
}

}  // namespace

namespace host {

const char separator = '\\';
const bool defaultDrivesAreSystemDrives = true;

std::string absoluteDirectory(std::string_view dir) {
  std::string given = isRelative(dir) ? startupDirectory + "\\" + std::string(dir) : std::string(dir);
  const std::wstring wide = widen(given);
  const DWORD size = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size > 0) {
    std::wstring full(size, L'\0');
    const DWORD got = ::GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    if (got > 0 && got < size) {
      full.resize(got);
      given = narrow(full);
    }
  }
  while (given.size() > 1 && isSeparator(given.back())) given.pop_back();
  return given;
}

std::string environment(const char* name) {
  const std::wstring wideName = widen(name);
  const DWORD size = ::GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  const DWORD got = ::GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
  if (got == 0 || got >= size) return {};
  value.resize(got);
  return narrow(value);
}

// The system's own drive of that letter: its root.
std::string defaultDriveDirectory(int index) { return std::string(1, static_cast<char>('A' + index)) + ":"; }

bool isDirectory(const std::string& dir) { return isDirectoryPath(hostPathForSystem(dir)); }

// The drive whose folder holds the current directory, the deepest one: a
// mapped folder, else the current directory's own drive.
bool currentDrive(char& letter, std::vector<std::string>& components, std::string& hint) {
  const std::string cwd = currentHostDirectory();
  std::string bestRoot;
  letter = 0;
  for (char candidate = 'a'; candidate <= 'z'; ++candidate) {
    const std::string root = driveDirectory(candidate);
    if (root.empty() || !isWithin(cwd, root)) continue;
    if (letter == 0 || root.size() > bestRoot.size()) {
      // The system's own drive is named as the system names it.
      letter = root.size() == 2 ? cwd[0] : candidate;
      bestRoot = root;
    }
  }
  if (letter == 0) {
    hint = "the current directory " + hostTextForReport(cwd) +
           " lies on no drive; map one with VORLAN4_DRIVE_X=DIR or --drive x=DIR";
    return false;
  }
  appendHostComponents(std::string_view(cwd).substr(bestRoot.size()), '\\', components);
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
  const std::wstring hostPath = hostPathForSystem(exactHostPath(path));

  DWORD disposition = OPEN_EXISTING;
  DWORD access = GENERIC_READ | GENERIC_WRITE;
  DWORD flags = 0;
  bool readOnlyFallback = true;
  switch (intent) {
    case OpenIntent::Existing:
      break;
    case OpenIntent::CreateIfMissing:
      disposition = OPEN_ALWAYS;
      break;
    case OpenIntent::CreateNew:
      disposition = CREATE_NEW;
      readOnlyFallback = false;
      break;
    case OpenIntent::Scratch:
      // Gone from its folder when its handle is closed, however the run ends.
      disposition = CREATE_NEW;
      access |= DELETE;
      flags = FILE_FLAG_DELETE_ON_CLOSE;
      readOnlyFallback = false;
      break;
    case OpenIntent::Replace:
      disposition = CREATE_ALWAYS;
      readOnlyFallback = false;
      break;
  }

  HANDLE handle = openHandle(hostPath, access, disposition, flags);
  DWORD error = handle == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
  if (handle == INVALID_HANDLE_VALUE && readOnlyFallback && isWriteRefusal(error)) {
    if (isDirectoryPath(hostPath)) {
      // A folder given as a file name: no file to open.
      file.answer = FileAnswer::OtherRefusal;
      file.osError = static_cast<int>(error);
      return file;
    }
    handle = openHandle(hostPath, GENERIC_READ, OPEN_EXISTING, 0);
    if (handle != INVALID_HANDLE_VALUE) {
      file.readOnly = true;
    } else if (const DWORD readError = ::GetLastError(); readError != ERROR_FILE_NOT_FOUND) {
      error = readError;  // else a file that could not be created where writing is refused
    }
  }
  if (handle == INVALID_HANDLE_VALUE) {
    if (!checkDrive(path.drive, file.hint)) {
      file.answer = FileAnswer::InvalidDrive;
      return file;
    }
    file.answer = answerForError(error);
    if (file.answer == FileAnswer::InvalidDrive) {
      // The drive answered as there, then refused: not ready.
      file.hint = std::string("drive ") + static_cast<char>('A' + driveIndex(path.drive)) +
                  ": does not exist or is not ready";
    }
    if (file.answer == FileAnswer::OtherRefusal) file.osError = static_cast<int>(error);
    return file;
  }

  // Binary mode: the run-time adds and drops nothing and takes no 0x1A as
  // an end.
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle),
                                   _O_BINARY | (file.readOnly ? _O_RDONLY : _O_RDWR));
  if (fd < 0) {
    ::CloseHandle(handle);
    file.answer = FileAnswer::OtherRefusal;
    file.osError = ERROR_TOO_MANY_OPEN_FILES;
    return file;
  }
  file.fd = fd;
  file.hostPath = narrow(hostPath);
  return file;
}

int readFileBytes(int fd, char* buffer, std::size_t size, std::size_t& got) {
  got = 0;
  const HANDLE handle = handleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
  DWORD count = 0;
  const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (!::ReadFile(handle, buffer, wanted, &count, nullptr)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return 0;
    return static_cast<int>(error);
  }
  got = count;
  return 0;
}

std::size_t regularFileSize(int fd) {
  const HANDLE handle = handleOf(fd);
  LARGE_INTEGER size{};
  if (handle == INVALID_HANDLE_VALUE || ::GetFileType(handle) != FILE_TYPE_DISK ||
      !::GetFileSizeEx(handle, &size) || size.QuadPart < 0)
    return 0;
  return static_cast<std::size_t>(size.QuadPart);
}

int cutFileToStart(int fd) {
  const HANDLE handle = handleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
  if (::GetFileType(handle) != FILE_TYPE_DISK) return 0;
  LARGE_INTEGER start{};
  if (!::SetFilePointerEx(handle, start, nullptr, FILE_BEGIN)) return static_cast<int>(::GetLastError());
  if (!::SetEndOfFile(handle)) return static_cast<int>(::GetLastError());
  return 0;
}

int writeFileBytes(int fd, std::string_view bytes) {
  const HANDLE handle = handleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!::WriteFile(handle, bytes.data(), chunk, &written, nullptr))
      return static_cast<int>(::GetLastError());
    if (written == 0) return ERROR_WRITE_FAULT;
    bytes.remove_prefix(written);
  }
  return 0;
}

int closeFile(int fd) {
  if (::_close(fd) != 0) return _doserrno ? static_cast<int>(_doserrno) : ERROR_INVALID_HANDLE;
  return 0;
}

}  // namespace platform
