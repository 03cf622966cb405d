// Files named by host paths, as a batch run is given them on its command
// line: opened as they are named (no drive letters, no name rules of the
// program), score files written beside a temporary name and put in place
// only when complete, and keys that tell whether two paths name one file.
//
// A host path is the bytes the user gave, in the host's own encoding.
#pragma once

#include <string>

#include "platform/filesystem.h"

namespace platform {

// Opens an existing file for reading and writing without cutting it,
// falling back to reading only where the host refuses write access; a
// directory is the other refusal (EISDIR). The answers are those of
// openProgramFile; reportName and hint are left empty.
OpenedFile openHostFile(const std::string& hostPath);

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
};

// Creates an empty temporary file in the folder of `hostPath` (mode as the
// file it replaces, else as a new file). Where the named file exists but
// cannot be written, it is opened for reading only instead (readOnly), and
// where it is not a regular file (a device, a pipe) it is opened as it is
// and written in place (direct), as an interactive run does. A missing
// folder, a refused folder and the like give the answers of openProgramFile.
ReplacementFile openReplacement(const std::string& hostPath);

// Renames the temporary file over its target; 0 or the host's errno.
int replaceWithTemporary(const ReplacementFile& file);
// Removes a file by its host path; 0 or the host's errno.
int removeHostFile(const std::string& hostPath);

// The whole content of a file named by a host path ("-": standard input);
// 0 or the host's errno.
int readWholeHostFile(const std::string& hostPath, std::string& bytes);

// A key, equal for two host paths that name one existing file (through
// links, `.` and `..`, another spelling of the folder). False when the file
// cannot be found.
bool existingFileKey(const std::string& hostPath, std::string& key);
// A key for the name, whether or not the file exists: that of the file
// where it exists (so a link to a file has that file's key), else the
// folder's key and the last component. False when neither can be found.
bool fileNameKey(const std::string& hostPath, std::string& key);

}  // namespace platform
