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

// Opens an existing file for reading and writing without cutting it,
// falling back to reading only where the host refuses write access; a
// directory is the other refusal (EISDIR). A FIFO, a socket or a device is
// the other refusal too, without the host's error and with `hint` saying
// what it is (it is opened without waiting for a writer, and never
// written). The answers are those of openProgramFile; reportName is left
// empty.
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
bool listFolder(const std::string& hostPath, std::vector<FolderEntry>& entries);
// The separator that joins a folder and a name in a host path.
char pathSeparator();

// A file that is to replace `hostPath` once it is complete.
struct ReplacementFile {
  FileAnswer answer = FileAnswer::Done;
  int fd = -1;
  int osError = 0;            // the host's errno, for OtherRefusal
  bool readOnly = false;      // the file exists and refuses writing: opened for reading only
  bool direct = false;        // written in place (no temporary name): see below
  bool targetExisted = false; // there was a file of that name
  std::string temporaryPath;  // where the records go until replaceWithTemporary
  std::string targetPath;     // the file replaced (a symbolic link followed)
  std::string hint;           // what the file is, where it is refused for being a FIFO or a socket
};

// Creates an empty temporary file in the folder of `hostPath` (mode as the
// file it replaces, else as a new file). Where the named file exists but
// cannot be written, it is opened for reading only instead (readOnly), and
// where it is not a regular file (a device, a pipe) it is opened as it is
// and written in place (direct), as an interactive run does; a FIFO or a
// socket is the other refusal, unopened, with `hint` saying what it is. A missing
// folder, a refused folder and the like give the answers of openProgramFile.
ReplacementFile openReplacement(const std::string& hostPath);

// Whether the file named by `hostPath` (a symbolic link followed) is a
// regular file that holds exactly `bytes`; where it is, its modification
// time is brought up to the present, as if it had been written again, and
// it is left in place. False for any other file, and where the file cannot
// be read or its time cannot be set.
bool keepSameFile(const std::string& hostPath, std::string_view bytes);

// Renames the temporary file over its target; 0 or the host's errno.
int replaceWithTemporary(const ReplacementFile& file);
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
