// The file-system stand-in: drive-letter paths of the program mapped onto
// host directories, files opened, created, cut, read, written and closed, and
// host errors translated into the answers of the file connection rules.
//
// Paths reach this layer as code page 932 bytes in the program's own form
// (d:\data\map\abc.txt). They are made absolute and resolved lexically: a
// path can never leave the host directory of its drive, whatever is typed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// ---- Drives ---------------------------------------------------------------
//
// Drive X: (either case) is, in this order of precedence: the directory set
// by setDriveDirectory (the --drive x=DIR option), the environment variable
// VORLAN4_DRIVE_X (upper-case letter), then the system's default: on POSIX
// /mnt/d for drive D: and any other letter unmapped; on Windows the system's
// own drive of that letter. A relative directory is taken against the
// current directory at start-up.

// Maps a drive for the rest of the run; wins over the environment. Returns
// false (and maps nothing) when the letter is not A to Z or the directory is
// empty.
bool setDriveDirectory(char letter, std::string_view hostDir);
// Parses and applies the value of a --drive option, "x=DIR".
bool setDriveFromOption(std::string_view option);
// Forgets every mapping made by setDriveDirectory; the environment and the
// default apply again.
void clearDriveDirectories();
// The host directory of a drive (absolute, without a trailing separator; on
// Windows an unmapped drive is its own root, "E:"), or an empty string when
// the drive is unmapped.
std::string driveDirectory(char letter);
// For the help: what a drive is when neither the command line nor the
// environment maps it, in words ("/mnt/d", "the system's own drive D:"), or
// an empty string when it is then unmapped.
std::string defaultDriveForHelp(char letter);

// ---- Paths ----------------------------------------------------------------

// What the file system answers when a path is resolved or a file opened.
enum class FileAnswer { Done, NotFound, AccessDenied, InvalidDrive, InvalidName, OtherRefusal };

struct ResolvedPath {
  FileAnswer answer = FileAnswer::Done;  // Done, InvalidDrive or InvalidName
  // The path made absolute in the program's form: drive letter as given,
  // single backslashes, `.` and `..` resolved, no trailing separator.
  std::string reportName;
  char drive = 0;
  // The components below the drive's root, code page 932 bytes.
  std::vector<std::string> components;
  // For InvalidDrive: which host directory was tried and how to map it.
  std::string hint;
};

// Makes a program path absolute and checks its drive and its names. A path
// without a drive letter is taken against the current host directory and
// belongs to the mapped drive whose directory holds it (the drive letter the
// report then shows); where no mapped drive holds the current directory it is
// the invalid-drive answer.
ResolvedPath resolveProgramPath(std::string_view cp932Path);

// ---- Opening ----------------------------------------------------------------

enum class OpenIntent {
  Existing,         // the file must exist
  CreateIfMissing,  // an existing file as it is, else a new empty one
  CreateNew,        // the file must not exist yet; created empty
  Replace,          // created, or an existing one cut to zero length
  Scratch           // created new and removed from its directory at once
};

struct OpenedFile {
  FileAnswer answer = FileAnswer::Done;
  int fd = -1;
  bool readOnly = false;   // write access was refused, opened for reading only
  std::string reportName;  // as in ResolvedPath
  int osError = 0;         // the host's error code, for OtherRefusal
  std::string hint;        // as in ResolvedPath
  // The host's path of the file opened (on Windows as UTF-8), for a
  // replacement made beside it (openReplacementOf, platform/host_files.h).
  std::string hostPath;
};

// Resolves the path, looks up each component (exact name first, else the
// one name of that directory that differs only in ASCII letter case) and
// opens the file for reading and writing without cutting it, falling back
// to reading only where the host refuses write access. Symbolic links are
// followed. On Windows the file system's own rules for letter case apply,
// and files are opened in binary mode (no byte is added, dropped or taken
// as an end). `fd` is a C run-time descriptor on every system.
OpenedFile openProgramFile(std::string_view cp932Path, OpenIntent intent);

// ---- Open files: each returns 0 or the host's error code -----------------

// Reads up to `size` bytes; `got` is 0 at the end of the file.
int readFileBytes(int fd, char* buffer, std::size_t size, std::size_t& got);
// Cuts the file to zero length and goes back to its start. Files that cannot
// be cut (devices, pipes) are left as they are.
// The size of the open file when it is a regular file, else 0.
std::size_t regularFileSize(int fd);
int cutFileToStart(int fd);
// Writes all bytes (partial writes are continued).
int writeFileBytes(int fd, std::string_view bytes);
int closeFile(int fd);

}  // namespace platform
