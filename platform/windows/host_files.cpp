// Files named by host paths on Windows. A host path is what the command line
// gave, in the ANSI code page; it is converted to UTF-16 by the system and
// opened with the wide-character API in binary mode.
#include "platform/host_files.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/windows/host_errors.h"
#include "platform/windows/wide.h"

namespace platform {
namespace {

// The byte count is passed, so no terminator is converted. An empty path returns early because the
// system refuses a length of 0; a failed conversion gives an empty string too, so callers cannot
// tell the two apart.
std::wstring widenHostPath(const std::string& hostPath) {
  std::wstring wide;
  if (hostPath.empty()) return wide;
  const int size = ::MultiByteToWideChar(CP_ACP, 0, hostPath.data(),
                                         static_cast<int>(hostPath.size()), nullptr, 0);
  if (size <= 0) return wide;
  wide.resize(static_cast<std::size_t>(size));
  ::MultiByteToWideChar(CP_ACP, 0, hostPath.data(), static_cast<int>(hostPath.size()), wide.data(),
                        size);
  return wide;
}

std::string narrowHostPath(const std::wstring& wide) {
  std::string path;
  if (wide.empty()) return path;
  const int size = ::WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  if (size <= 0) return path;
  path.resize(static_cast<std::size_t>(size));
  ::WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), path.data(), size,
                        nullptr, nullptr);
  return path;
}

// Serves OpenedFile and ReplacementFile alike. The error number is kept only where the table has
// no answer of its own: ERROR_FILE_NOT_FOUND becomes NotFound and leaves osError as it was, while
// ERROR_SHARING_VIOLATION falls to OtherRefusal with osError 32.
template <typename File>
void refuse(File& file, DWORD error) {
  file.answer = answerForError(error);
  if (file.answer == FileAnswer::OtherRefusal) file.osError = static_cast<int>(error);
}

// Sharing reading, writing and deletion lets others have the file open, rename it or delete it
// meanwhile. Failure is INVALID_HANDLE_VALUE, not null, and the reason must be taken with
// GetLastError before another system call replaces it. Without FILE_FLAG_BACKUP_SEMANTICS a folder
// does not open here but is refused with ERROR_ACCESS_DENIED.
HANDLE openHandle(const std::wstring& path, DWORD access, DWORD disposition) {
  return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool isDirectoryPath(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so it has to be ruled
  // out or a missing path would pass for a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A C run-time descriptor in binary mode for the handle, or -1 (closed).
int descriptorFor(HANDLE handle, bool readOnly) {
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle),
                                   _O_BINARY | (readOnly ? _O_RDONLY : _O_RDWR));
  // On success the descriptor owns the handle, and closing the descriptor closes both; on failure
  // nobody would own the handle, so it is closed before returning.
  if (fd < 0) ::CloseHandle(handle);
  return fd;
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// The folder part of a path ("." for a bare name; a drive's root with its
// separator) and the last component.
void splitPath(const std::string& path, std::string& folder, std::string& name) {
  std::size_t slash = std::string::npos;
  for (std::size_t i = path.size(); i-- > 0;)
    if (isSeparator(path[i])) {
      slash = i;
      break;
    }
  if (slash == std::string::npos) {
    if (path.size() >= 2 && path[1] == ':') {  // "C:name": the current folder of drive C:
      folder.assign(path, 0, 2);
      name.assign(path, 2, std::string::npos);
    } else {
      folder.assign(1, '.');
      name.assign(path);
    }
    return;
  }
  // A root keeps its separator, because "C:" alone means the drive's current folder: "C:\a.txt"
  // has its slash at 2 and splits into "C:\" and "a.txt", but "out\a.txt" splits into "out" and
  // "a.txt".
  const bool root = slash == 0 || (slash == 2 && path[1] == ':');
  folder.assign(path, 0, root ? slash + 1 : slash);
  name.assign(path, slash + 1, std::string::npos);
}

std::string temporaryName() {
  // The process number keeps running processes apart, and the atomic counter keeps the calls and
  // threads of one process apart. A name left behind by an earlier process can still turn up,
  // which openReplacement meets by trying again.
  static std::atomic<unsigned long> counter{0};
  char text[64];
  std::snprintf(text, sizeof text, ".vorlan4-%lu-%lu.tmp", ::GetCurrentProcessId(),
                counter.fetch_add(1));
  return text;
}

}  // namespace

OpenedFile openHostFile(const std::string& hostPath) {
  OpenedFile file;
  const std::wstring path = widenHostPath(hostPath);
  HANDLE handle = openHandle(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  DWORD error = handle == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
  if (handle == INVALID_HANDLE_VALUE && isWriteRefusal(error)) {
    // A folder is refused with the same error as a write-protected file. Without this test it
    // would be tried again for reading and end as AccessDenied, instead of OtherRefusal with the
    // system's number.
    if (isDirectoryPath(path)) {
      file.answer = FileAnswer::OtherRefusal;
      file.osError = static_cast<int>(error);
      return file;
    }
    handle = openHandle(path, GENERIC_READ, OPEN_EXISTING);
    if (handle != INVALID_HANDLE_VALUE) file.readOnly = true;
    else error = ::GetLastError();
  }
  if (handle == INVALID_HANDLE_VALUE) {
    refuse(file, error);
    return file;
  }
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    ::CloseHandle(handle);
    file.answer = FileAnswer::OtherRefusal;
    file.hint = "not a regular file but a device or a pipe";
    return file;
  }
  file.fd = descriptorFor(handle, file.readOnly);
  if (file.fd < 0) {
    file.answer = FileAnswer::OtherRefusal;
    file.osError = ERROR_TOO_MANY_OPEN_FILES;
  }
  return file;
}

bool regularFileTime(const std::string& hostPath, long long& time) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(widenHostPath(hostPath).c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)))
    return false;
  // The high half is widened before the shift, which would otherwise push it out of its 32 bits.
  // The count is in steps of 100 ns, and time stays untouched when the answer is false.
  time = static_cast<long long>((static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                data.ftLastWriteTime.dwLowDateTime);
  return true;
}

bool regularFileAge(const std::string& hostPath, double& seconds) {
  long long modified = 0;
  if (!regularFileTime(hostPath, modified)) return false;
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  const long long present =
      static_cast<long long>((static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
  seconds = static_cast<double>(present - modified) / 1e7;  // units of 100 ns
  return true;
}

bool isFolder(const std::string& hostPath) { return isDirectoryPath(widenHostPath(hostPath)); }

bool nothingAt(const std::string& hostPath) {
  if (::GetFileAttributesW(widenHostPath(hostPath).c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  const DWORD error = ::GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool listFolder(const std::string& hostPath, std::vector<FolderEntry>& entries) {
  entries.clear();
  if (!isFolder(hostPath)) return false;
  std::wstring pattern = widenHostPath(hostPath);
  // A separator joins folder and pattern, so "maps" becomes "maps\*". It is left out after a
  // colon: "C:*" lists the current folder of drive C, while "C:\*" would list its root.
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/' && pattern.back() != L':')
    pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
  // An empty drive root has not even the "." and ".." entries, so the search finds nothing; that
  // is an empty list, not a failure.
  if (search == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    // Junctions and folder links are reparse points and are marked as no folder, so a walk that
    // goes down only into marked folders does not circle back through one.
    const bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                        !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    entries.push_back({narrowHostPath(name), folder});
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return true;
}

char pathSeparator() { return '\\'; }

// Chooses between two ways of writing. With direct set, fd is the target itself; otherwise fd is a
// new temporary file beside it, and the target stays as it was until replaceWithTemporary moves
// the finished file over it. On refusal temporaryPath is empty.
ReplacementFile openReplacement(const std::string& hostPath) {
  ReplacementFile file;
  file.targetPath = hostPath;
  const std::wstring target = widenHostPath(hostPath);

  HANDLE handle = openHandle(target, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  if (handle != INVALID_HANDLE_VALUE) {
    file.targetExisted = true;
    // A device or pipe cannot be swapped for another file, so it is written in place.
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
      file.fd = descriptorFor(handle, false);
      file.direct = true;
      if (file.fd < 0) refuse(file, ERROR_TOO_MANY_OPEN_FILES);
      return file;
    }
    ::CloseHandle(handle);
  } else if (const DWORD error = ::GetLastError(); isWriteRefusal(error)) {
    if (isDirectoryPath(target)) {
      file.answer = FileAnswer::OtherRefusal;
      file.osError = static_cast<int>(error);
      return file;
    }
    handle = openHandle(target, GENERIC_READ, OPEN_EXISTING);
    if (handle != INVALID_HANDLE_VALUE) {
      file.fd = descriptorFor(handle, true);
      // A target that may be read but not written is handed over directly and marked readOnly;
      // returning here keeps a protected file from being replaced by way of its folder.
      file.readOnly = file.direct = file.targetExisted = true;
      if (file.fd < 0) refuse(file, ERROR_TOO_MANY_OPEN_FILES);
      return file;
    }
    const DWORD readError = ::GetLastError();
    refuse(file, readError == ERROR_FILE_NOT_FOUND ? error : readError);
    return file;
  } else if (error != ERROR_FILE_NOT_FOUND) {
    // Just a missing file goes on to the temporary one. A missing folder gives
    // ERROR_PATH_NOT_FOUND and ends here, because no temporary file could be made in it.
    refuse(file, error);
    return file;
  }

  std::string folder, name;
  splitPath(file.targetPath, folder, name);
  DWORD error = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    file.temporaryPath = folder;
    if (!isSeparator(folder.back()) && folder.back() != ':') file.temporaryPath += '\\';
    file.temporaryPath += temporaryName();
    // CREATE_NEW fails on a name that is taken, so no other file is overwritten; each new try
    // draws the next counter value, and an error of another kind ends the tries.
    handle = openHandle(widenHostPath(file.temporaryPath), GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
    if (handle != INVALID_HANDLE_VALUE) break;
    error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  if (handle == INVALID_HANDLE_VALUE) {
    refuse(file, error);
    file.temporaryPath.clear();
    return file;
  }
  file.fd = descriptorFor(handle, false);
  // The failed conversion has already closed the handle, but the empty file is on the disk and
  // would stay there.
  if (file.fd < 0) {
    ::DeleteFileW(widenHostPath(file.temporaryPath).c_str());
    file.temporaryPath.clear();
    refuse(file, ERROR_TOO_MANY_OPEN_FILES);
  }
  return file;
}

bool keepSameFile(const std::string& hostPath, std::string_view bytes) {
  const HANDLE handle = openHandle(widenHostPath(hostPath), GENERIC_READ | FILE_WRITE_ATTRIBUTES, OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  bool same = ::GetFileType(handle) == FILE_TYPE_DISK && ::GetFileSizeEx(handle, &size) &&
              static_cast<std::uint64_t>(size.QuadPart) == bytes.size();
  char piece[1 << 15];
  std::size_t compared = 0;
  while (same && compared < bytes.size()) {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min(sizeof piece, bytes.size() - compared));
    // Getting no bytes before the end means the file has shrunk, and without that test the loop
    // would never advance. The comparison covers what was got, which may be less than what was
    // wanted.
    same = ::ReadFile(handle, piece, want, &got, nullptr) && got > 0 &&
           std::memcmp(piece, bytes.data() + compared, got) == 0;
    compared += got;
  }
  if (same) {
    DWORD got = 0;
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    // One more byte is asked for and must not come, as the file may have grown since its size was
    // taken. Then only the last write time is set to now, and the content stays untouched.
    same = ::ReadFile(handle, piece, 1, &got, nullptr) && got == 0 &&
           ::SetFileTime(handle, nullptr, nullptr, &now);
  }
  ::CloseHandle(handle);
  return same;
}

int replaceWithTemporary(const ReplacementFile& file) {
  // Without MOVEFILE_COPY_ALLOWED this is a rename within one volume, which fits because the
  // temporary file was made in the target's folder. On failure the temporary file remains for the
  // caller to remove.
  if (!::MoveFileExW(widenHostPath(file.temporaryPath).c_str(), widenHostPath(file.targetPath).c_str(),
                     MOVEFILE_REPLACE_EXISTING))
    return static_cast<int>(::GetLastError());
  return 0;
}

int removeHostFile(const std::string& hostPath) {
  if (!::DeleteFileW(widenHostPath(hostPath).c_str())) return static_cast<int>(::GetLastError());
  return 0;
}

int readWholeHostFile(const std::string& hostPath, std::string& bytes) {
  bytes.clear();
  const bool standardInput = hostPath == "-";
  const HANDLE handle = standardInput ? ::GetStdHandle(STD_INPUT_HANDLE)
                                      : openHandle(widenHostPath(hostPath), GENERIC_READ, OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return static_cast<int>(::GetLastError());
  int error = 0;
  char piece[1 << 16];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(handle, piece, sizeof piece, &got, nullptr)) {
      const DWORD readError = ::GetLastError();
      // A pipe whose writer has closed it ends in ERROR_BROKEN_PIPE, which is its ordinary end of
      // data. After a real error, bytes still holds what was read up to then.
      if (readError != ERROR_BROKEN_PIPE && readError != ERROR_HANDLE_EOF) error = static_cast<int>(readError);
      break;
    }
    if (got == 0) break;
    bytes.append(piece, got);
  }
  if (!standardInput) ::CloseHandle(handle);
  return error;
}

FileAnswer hostErrorAnswer(int error) { return answerForError(static_cast<DWORD>(error)); }

int makeHostFolders(const std::string& hostPath) {
  const std::wstring path = widenHostPath(hostPath);
  // Folders are made from the top down: for "a\b\c" end stops at 1, 3 and 5, giving "a", "a\b" and
  // "a\b\c". An empty path runs no step and answers 0.
  for (std::size_t end = 1; end <= path.size(); ++end) {
    if (end < path.size() && path[end] != L'\\' && path[end] != L'/') continue;
    if (path[end - 1] == L'\\' || path[end - 1] == L'/' || path[end - 1] == L':') continue;
    const std::wstring folder = path.substr(0, end);
    if (::CreateDirectoryW(folder.c_str(), nullptr)) continue;
    const DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS && isDirectoryPath(folder)) continue;
    // Where the folder is there but may not be made again (a drive's root).
    if (error == ERROR_ACCESS_DENIED && isDirectoryPath(folder)) continue;
    // A name that exists without being a folder is reported as ERROR_DIRECTORY, since already
    // existing would sound like success.
    return static_cast<int>(error == ERROR_ALREADY_EXISTS ? ERROR_DIRECTORY : error);
  }
  return 0;
}

bool folderKeysUpward(const std::string& hostPath, std::vector<std::string>& keys) {
  keys.clear();
  std::wstring folder = widenHostPath(hostPath);
  // The path may not be made yet, so the search climbs to the nearest folder that exists.
  // "C:\new\x" goes to "C:\new" and, if that is missing, to "C:\", whose separator is kept.
  while (!folder.empty() && !isDirectoryPath(folder)) {
    while (folder.size() > 1 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
    const std::size_t separator = folder.find_last_of(L"\\/");
    folder = separator == std::wstring::npos ? std::wstring() : folder.substr(0, separator + 1);
    if (folder.size() > 1 && (folder.back() == L'\\' || folder.back() == L'/') &&
        folder[folder.size() - 2] != L':')
      folder.pop_back();
  }
  if (folder.empty()) folder = L".";
  wchar_t full[32768];
  const DWORD length = ::GetFullPathNameW(folder.c_str(), 32768, full, nullptr);
  if (length == 0 || length >= 32768) return false;
  std::wstring path(full, length);
  // For "C:\a\b" the keys are those of "C:\a\b", "C:\a" and "C:\", nearest first; stripping the
  // last leaves "C:", which has no separator and ends the walk. A folder that gives no key ends it
  // too, and the answer is then true only if an earlier one gave a key.
  for (;;) {
    std::string key;
    if (!existingFileKey(narrowHostPath(path), key)) return !keys.empty();
    keys.push_back(key);
    while (path.size() > 1 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    const std::size_t separator = path.find_last_of(L"\\/");
    if (separator == std::wstring::npos) return true;
    std::wstring above = path.substr(0, separator + 1);
    if (above.size() > 1 && above[above.size() - 2] != L':' && above.size() > 3) above.pop_back();
    if (above == path || above.size() >= path.size()) return true;
    path = above;
  }
}

// The volume and the file's index: one file, whatever the path that names it.
bool existingFileKey(const std::string& hostPath, std::string& key, long long* time) {
  // No access is asked for, since reading attributes needs none, and even a file that may not be
  // read gives its key. FILE_FLAG_BACKUP_SEMANTICS is what lets a folder be opened.
  const HANDLE handle =
      ::CreateFileW(widenHostPath(hostPath).c_str(), 0,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = ::GetFileInformationByHandle(handle, &info);
  ::CloseHandle(handle);
  if (!known) return false;
  key = std::to_string(info.dwVolumeSerialNumber) + ":" +
        std::to_string((static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
  if (time != nullptr)
    *time = (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))
                ? -1
                : static_cast<long long>((static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                         info.ftLastWriteTime.dwLowDateTime);
  return true;
}

// A file that is there is known by itself (through a link too); a name yet
// to be made by its folder and its name folded, as names that differ only
// in letter case name one file.
bool fileNameKey(const std::string& hostPath, std::string& key, long long* time) {
  if (time != nullptr) *time = -1;
  if (existingFileKey(hostPath, key, time)) return true;
  std::string folder, name;
  splitPath(hostPath, folder, name);
  // A folder not made yet (below -o DIR) is named through the nearest
  // folder above it that is there.
  if (folder.size() >= hostPath.size() || !fileNameKey(folder, key)) return false;
  // With the current folder known as "7:12" and "new" not there, "new\out.csv" becomes
  // "7:12/NEW/OUT.CSV", one step of recursion adding each name.
  std::wstring wide = widenHostPath(name);
  if (!wide.empty())
    ::CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
  key += '/';
  key += narrowHostPath(wide);
  return true;
}

}  // namespace platform
