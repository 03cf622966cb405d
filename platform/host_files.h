// Files named by host paths, as a batch run is given them on its command
// line: opened as they are named (no drive letters, no name rules of the
// program), score files written beside a temporary name and put in place
// only when complete, and keys that tell whether two paths name one file.
//
// A host path is the bytes the user gave, in the host's own encoding.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/filesystem.h"

namespace platform {

// Opens an existing file for reading only: a batch, a check and the module
// only read their data files. A directory is the other refusal (EISDIR). A
// FIFO, a socket or a device is the other refusal too, without the host's
// error and with `hint` saying what it is (it is opened without waiting for
// a writer, and never read). The answers are those of openProgramFile;
// reportName is left empty.
OpenedFile openHostFile(const std::string& hostPath);

// The modification time of a regular file (a symbolic link followed), in
// the host's own units; false for a missing file and any other kind.
bool regularFileTime(const std::string& hostPath, long long& time);
// How long ago a regular file was last modified, in seconds; false where it
// is not a regular file.
bool regularFileAge(const std::string& hostPath, double& seconds);

// The entries of a folder, but for "." and "..": their names and whether
// each is a folder itself (a symbolic link to one is not). False where the
// path is not a folder that can be read.
struct FolderEntry {
  std::string name;
  bool folder = false;
};
bool isFolder(const std::string& hostPath);
// Whether nothing is found at a host path: no file, no folder (a symbolic
// link to nowhere included), or a folder on its way that is none. False
// where something is there, or where the system cannot tell (no permission).
bool nothingAt(const std::string& hostPath);
// With `error`: the host's error where the folder cannot be read.
bool listFolder(const std::string& hostPath, std::vector<FolderEntry>& entries, int* error = nullptr);
// The separator that joins a folder and a name in a host path.
char pathSeparator();

// ---- Outputs ----------------------------------------------------------------
//
// An output file is written under a temporary name (.vorlan4-PID-N.tmp,
// created exclusively) in the folder of the final file and renamed over the
// old one when complete. It is named by its root, the folder below which it
// must stay, and its path from there: symbolic links on the way (folders and
// the file itself) are followed only as far as they stay below the root;
// one that leads out refuses the output. Every step after the root is taken
// from the folder descriptor already held (openat, renameat; openat2 with
// RESOLVE_BENEATH where the kernel has it), so that a folder swapped for a
// link meanwhile cannot send a write anywhere else. An output named
// explicitly (the table of the command line, a path a caller gives) follows
// its links wherever they lead, as a shell redirection does.

struct OutputPlace {
  std::string root;      // the folder ("" for the current one); unused when explicit
  std::string relative;  // the path below it; explicit: the path itself
  bool explicitTarget = false;
  bool makeFolders = false;  // folders missing below the root are made
};

struct ReplacementFile {
  FileAnswer answer = FileAnswer::Done;
  int fd = -1;                 // the temporary file (direct: the device itself)
  int osError = 0;             // the host's error, for OtherRefusal
  bool readOnly = false;       // the file exists and refuses writing: nothing is opened
  bool kept = false;           // it holds the bytes asked for already: left in place
  bool direct = false;         // an explicit target that is a character device: written where it is
  bool targetExisted = false;  // an old file is replaced: the new bytes reach the disk first
  std::string temporaryPath;   // host paths of the temporary file and of the file replaced
  std::string targetPath;      //   (links resolved), for messages
  std::string hint;            // a FIFO, a socket or a device in the output's place
  std::string link, linkTarget;  // a link that leads out of the root: its path and its target
  std::string root;            // the root as given ("." for the current folder)
  // The system's own: the folder that holds both files and their names in it.
  int folder = -1;
  std::string temporaryName, name;
  std::string folderPath;
  unsigned long long folderDevice = 0, folderInode = 0;
};

// Resolves the output's place, refuses what may not be written (a FIFO, a
// socket, a device, a folder; a link leading out of the root: answer
// OtherRefusal with `link` set) and creates an empty temporary file in the
// final file's folder, with the mode, owner and group of the file it
// replaces where the process may give them. Where the named file exists
// but cannot be written, nothing is created (readOnly). With `unchangedIf`,
// a regular file that holds exactly those bytes is left in place, its
// modification time brought up to the present (kept), and nothing is made.
ReplacementFile openReplacement(const OutputPlace& place, const std::string_view* unchangedIf = nullptr);

// Flushes the temporary file's bytes to the disk where it replaces an old
// file (of any bytes: a new file has none to lose); 0 or the host's errno.
// The caller then closes `fd` (closeFile) and sets it to -1.
int flushTemporary(const ReplacementFile& file);
// Renames the closed temporary file over its target and notes its folder
// for syncChangedFolders; 0 or the host's errno, or RefusedInPlace (with
// `hint`) where a FIFO, a socket or a device has taken the target's place
// since it was looked at. Closes what is open.
constexpr int RefusedInPlace = -1;
int replaceWithTemporary(ReplacementFile& file);
// Gives the replacement up: closes what is open and removes the temporary
// file. Safe to call twice, and after replaceWithTemporary.
void abandonReplacement(ReplacementFile& file) noexcept;
// A temporary file beside the file that a connection opened (a symbolic
// link followed), for records that are to replace it; direct where that
// file is not a regular one.
ReplacementFile openReplacementOf(const OpenedFile& file);

// Flushes to the disk each folder that replaceWithTemporary renamed a file
// into since the last call, once. 0, or the host's errno of the first that
// failed and its path.
int syncChangedFolders(std::string& failedFolder);

// The size of a regular file named by a host path and its last `count`
// bytes (all of them where it holds fewer); false for any other file and
// where it cannot be read.
bool regularFileEnd(const std::string& hostPath, std::size_t count, std::string& last, unsigned long long& size);

// The bytes of a regular file named by a host path, up to `limit` of them
// (one more where the file holds more, so that the caller sees it does):
// 0 or the host's errno; ESPIPE for a file that is not a regular one (a FIFO
// is opened without waiting for a writer, and not read).
int readHostFileUpTo(const std::string& hostPath, std::size_t limit, std::string& bytes);
// Whether an error of readHostFileUpTo says that the file is a folder, a
// FIFO, a socket or a device.
bool isNotRegularFileError(int error);

// Removes a file by its host path; 0 or the host's errno.
int removeHostFile(const std::string& hostPath);

// The whole content of a file named by a host path ("-": standard input);
// 0 or the host's errno.
int readWholeHostFile(const std::string& hostPath, std::string& bytes);

// The file answer for a system error code as readWholeHostFile and
// makeHostFolders return it.
FileAnswer hostErrorAnswer(int error);

// Makes the folder `hostPath` and every missing folder above it; 0 or the
// system's error code.
int makeHostFolders(const std::string& hostPath);

// The keys (those of existingFileKey) of the nearest existing folder at or
// above `hostPath` (itself where it exists; else, the folder its path names
// above it; the current folder for a relative path none of whose folders
// exists) and of every folder above that one, up to its root. False when
// none can be found.
bool folderKeysUpward(const std::string& hostPath, std::vector<std::string>& keys);

// A key, equal for two host paths that name one existing file (through
// links, `.` and `..`, another spelling of the folder). False when the file
// cannot be found. With `time`, also the file's modification time as
// regularFileTime gives it (-1: not a regular file).
bool existingFileKey(const std::string& hostPath, std::string& key, long long* time = nullptr);
// A key for the name, whether or not the file exists: that of the file
// where it exists (so a link to a file has that file's key), else the
// folder's key and the last component, a folder not there being keyed the
// same way in its turn. False when no folder above it can be found.
// With `time`: that of the file, as existingFileKey gives it (-1: no file).
bool fileNameKey(const std::string& hostPath, std::string& key, long long* time = nullptr);

}  // namespace platform
