// Inside the platform layer only: what its portable part (the program's
// paths, drives and names; the console's settings and notice) and its
// system part (platform/posix or platform/windows, one of them built) give
// each other. Nothing outside platform/ includes this header.
//
// Host paths and host texts are UTF-8 in std::string on every system; the
// system part converts them where its calls need another form.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/filesystem.h"

namespace platform {

// ---- Given by the portable part (paths.cpp, console.cpp) ------------------

// 0 to 25 for a drive letter of either case, -1 for anything else.
int driveIndex(char letter);
// The first byte of a double-byte code page 932 character.
bool isLeadByte(unsigned char byte);
bool asciiCaseEqual(std::string_view a, std::string_view b);
// A host text (UTF-8) for a report line, which is code page 932: converted
// where it can be, otherwise its non-ASCII bytes shown as '?'.
std::string hostTextForReport(std::string_view utf8);
// The path made absolute and its names checked, without asking whether its
// drive is there (openProgramFile asks that only when it has to).
ResolvedPath resolveWithoutDriveCheck(std::string_view cp932Path);
// Whether the drive of a resolved path is there; else the hint.
bool checkDrive(char letter, std::string& hint);
// The host path of a resolved path's components below its drive's
// directory, exactly as named (UTF-8, the system's separator).
std::string exactHostPath(const ResolvedPath& path);
// Components of a host path below a drive's directory (UTF-8, split at
// `separator`), converted to code page 932 for the program's form; a name
// that code page 932 lacks becomes '?', unusable in the program's form.
void appendHostComponents(std::string_view below, char separator,
                          std::vector<std::string>& components);
// A line read from redirected standard input, its LF gone: a CR before the
// LF dropped, converted from the console encoding to code page 932.
ConsoleRead consoleLineFromBytes(std::string& raw, std::string& cp932Line);

// ---- Given by the system part ---------------------------------------------

namespace host {

// The separator of host paths.
extern const char separator;
// A drive directory made absolute against the directory the program started
// in, without a trailing separator.
std::string absoluteDirectory(std::string_view dir);
// The value of an environment variable as UTF-8, empty when unset.
std::string environment(const char* name);
// The directory of a drive that neither the command line nor the
// environment maps; empty when the drive is then unmapped.
std::string defaultDriveDirectory(int index);
// True where an unmapped letter is one of the system's own drives, so that a
// missing default is a drive that is not there rather than a directory.
extern const bool defaultDrivesAreSystemDrives;
bool isDirectory(const std::string& hostDir);
// The drive and the components of the current directory, for a path without
// a drive letter; false and the hint where no drive holds it.
bool currentDrive(char& letter, std::vector<std::string>& components, std::string& hint);

// The console encoding when VORLAN4_CONSOLE_ENCODING is unset.
ConsoleEncoding defaultConsoleEncoding();
// Whether the end-of-run notice is shown: standard input and standard error
// are both terminals (consoles) and no test has handed the console streams.
bool endNoticeWanted();
// Whether the user's messages are in Japanese.
bool japaneseMessages();

}  // namespace host
}  // namespace platform
