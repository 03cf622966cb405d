// The program's paths on every system: drive letters mapped by the command
// line and the environment, paths made absolute and resolved lexically (a
// path can never leave its drive, whatever is typed), code page 932 names
// split at characters and checked. The system part (platform/posix or
// platform/windows) opens what this part has resolved.
#include <array>

#include "platform/encoding.h"
#include "platform/filesystem.h"
#include "platform/host.h"

namespace platform {
namespace {

constexpr std::size_t LongestAbsolutePath = 256;  // bytes, in the program's form
constexpr char ProgramSeparator = '\\';

// Indexed by driveIndex. An empty string means the command line did not set that drive, so a
// lookup goes on to the environment. Set entries are already absolute.
std::array<std::string, 26> commandLineDrives;

bool isSeparator(char byte) { return byte == '\\' || byte == '/'; }

// Splits at characters: the second byte of a double-byte character is never
// a separator. `.` components are dropped; `..` removes the previous
// component and stays at the root.
void appendComponents(std::string_view path, std::vector<std::string>& components) {
  std::string component;
  // Ends the component gathered so far. Doubled, leading and trailing separators give empty
  // components, which vanish here, so `a\.\b\\..\c` leaves `a` and `c`. The caller may hand over a
  // list that is already filled, and `..` then removes its entries too.
  auto finish = [&] {
    if (component == "..") {
      if (!components.empty()) components.pop_back();
    } else if (!component.empty() && component != ".") {
      components.push_back(component);
    }
    component.clear();
  };
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char byte = path[i];
    // Both bytes are taken together because a trail byte can be 0x5C, the backslash: 0x83 0x5C is
    // one character and must not split the name. A lead byte that ends the path has no partner and
    // is added alone.
    if (isLeadByte(static_cast<unsigned char>(byte)) && i + 1 < path.size()) {
      component += byte;
      component += path[++i];
    } else if (isSeparator(byte)) {
      finish();
    } else {
      component += byte;
    }
  }
  // The last component has no separator after it, so it is finished here.
  finish();
}

// Only single-byte characters are tested: a trail byte may equal any of them.
bool componentHasInvalidCharacter(std::string_view component) {
  for (std::size_t i = 0; i < component.size(); ++i) {
    const auto byte = static_cast<unsigned char>(component[i]);
    if (isLeadByte(byte) && i + 1 < component.size()) {
      ++i;
      continue;
    }
    // A zero byte passes this test; resolveWithoutDriveCheck refuses it after conversion to UTF-8.
    if (byte >= 1 && byte <= 31) return true;
    if (std::string_view("<>:\"|?*").find(static_cast<char>(byte)) != std::string_view::npos)
      return true;
  }
  return false;
}

// The letter must be A to Z in either case, since the index is not checked here. For `D` or `d`
// the text names VORLAN4_DRIVE_D and `--drive d=DIR`.
std::string mappingAdvice(char letter) {
  const char upper = static_cast<char>('A' + driveIndex(letter));
  const char lower = static_cast<char>('a' + driveIndex(letter));
  return std::string("map it with VORLAN4_DRIVE_") + upper + "=DIR or --drive " + lower + "=DIR";
}

// Where a drive's directory comes from.
enum class DriveSource { CommandLine, Environment, Default };

// Tries the sources in order of precedence and tells which one answered, so that checkDrive can
// word its hint. The environment is read again at each call, while a command-line directory was
// made absolute when it was set.
std::string driveDirectory(char letter, DriveSource& source) {
  const int index = driveIndex(letter);
  source = DriveSource::Default;
  if (index < 0) return {};
  const std::string& given = commandLineDrives[static_cast<std::size_t>(index)];
  if (!given.empty()) {
    source = DriveSource::CommandLine;
    return given;
  }
  const std::string variable = std::string("VORLAN4_DRIVE_") + static_cast<char>('A' + index);
  // A variable set to an empty value counts as unset, and the default applies.
  if (const std::string value = host::environment(variable.c_str()); !value.empty()) {
    source = DriveSource::Environment;
    return host::absoluteDirectory(value);
  }
  return host::defaultDriveDirectory(index);
}

}  // namespace

int driveIndex(char letter) {
  if (letter >= 'a' && letter <= 'z') return letter - 'a';
  if (letter >= 'A' && letter <= 'Z') return letter - 'A';
  return -1;
}

// The gap from 0xA0 to 0xDF holds the single-byte half-width katakana, which must not swallow the
// byte after them.
bool isLeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

bool asciiCaseEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

std::string hostTextForReport(std::string_view utf8) {
  std::string cp932;
  if (utf8ToCp932(utf8, cp932)) return cp932;
  std::string shown(utf8);
  for (char& byte : shown)
    if (static_cast<unsigned char>(byte) >= 0x80) byte = '?';
  return shown;
}

void appendHostComponents(std::string_view below, char separator,
                          std::vector<std::string>& components) {
  std::size_t start = 0;
  while (start < below.size()) {
    std::size_t end = below.find(separator, start);
    if (end == std::string_view::npos) end = below.size();
    if (end > start) {
      std::string cp932;
      // A failed conversion may leave part of a name behind, so it is cleared. The `?` put in its
      // place is refused by componentHasInvalidCharacter, so a path through such a folder ends as
      // InvalidName instead of reaching another file.
      if (!utf8ToCp932(below.substr(start, end - start), cp932)) cp932.clear();
      components.push_back(cp932.empty() ? std::string(1, '?') : cp932);
    }
    start = end + 1;
  }
}

bool setDriveDirectory(char letter, std::string_view hostDir) {
  const int index = driveIndex(letter);
  if (index < 0 || hostDir.empty()) return false;
  commandLineDrives[static_cast<std::size_t>(index)] = host::absoluteDirectory(hostDir);
  return true;
}

bool setDriveFromOption(std::string_view option) {
  // The shortest valid value is three bytes, such as `d=x`. The size is tested first so that
  // reading the second byte stays in range.
  if (option.size() < 3 || option[1] != '=') return false;
  return setDriveDirectory(option[0], option.substr(2));
}

void clearDriveDirectories() {
  for (std::string& dir : commandLineDrives) dir.clear();
}

std::string driveDirectory(char letter) {
  DriveSource source;
  return driveDirectory(letter, source);
}

std::string defaultDriveForHelp(char letter) {
  const int index = driveIndex(letter);
  if (index < 0) return {};
  if (host::defaultDrivesAreSystemDrives)
    return std::string("the system's own drive ") + static_cast<char>('A' + index) + ":";
  return host::defaultDriveDirectory(index);
}

// Expects a valid drive letter. The hint is written only when the answer is false.
bool checkDrive(char letter, std::string& hint) {
  const char upper = static_cast<char>('A' + driveIndex(letter));
  DriveSource source;
  const std::string dir = driveDirectory(letter, source);
  if (dir.empty()) {
    hint = std::string("drive ") + upper + ": is not mapped to a host directory; " +
           mappingAdvice(letter);
    return false;
  }
  if (!host::isDirectory(dir)) {
    // A system drive that is absent is described as a drive, because the user never chose a
    // directory for it; otherwise the directory tried is named.
    if (source == DriveSource::Default && host::defaultDrivesAreSystemDrives)
      hint = std::string("drive ") + upper + ": does not exist or is not ready; " +
             mappingAdvice(letter);
    else
      hint = std::string("drive ") + upper + ": is the host directory " + hostTextForReport(dir) +
             ", which does not exist or is not a directory; " + mappingAdvice(letter);
    return false;
  }
  return true;
}

ResolvedPath resolveWithoutDriveCheck(std::string_view cp932Path) {
  ResolvedPath result;
  // This early return also guarantees that `rest.front()` below has a byte to read when there is
  // no drive letter.
  if (cp932Path.empty()) {
    result.answer = FileAnswer::InvalidName;
    return result;
  }
  std::string_view rest = cp932Path;
  const bool hasDrive = cp932Path.size() >= 2 && driveIndex(cp932Path[0]) >= 0 &&
                        cp932Path[1] == ':';
  // With a drive letter the path starts at the root even without a separator: `d:abc` becomes
  // `d:\abc`. No current directory is kept per drive.
  if (hasDrive) {
    result.drive = cp932Path[0];
    rest.remove_prefix(2);
  } else {
    std::vector<std::string> current;
    if (!host::currentDrive(result.drive, current, result.hint)) {
      result.answer = FileAnswer::InvalidDrive;
      result.reportName = std::string(cp932Path);
      return result;
    }
    // A path that starts with a separator begins at the drive's root.
    if (!isSeparator(rest.front())) result.components = std::move(current);
  }
  // The current directory's components come first, so from `data\map` the path `..\x.txt` gives
  // `data\x.txt`.
  appendComponents(rest, result.components);

  result.reportName = std::string(1, result.drive) + ":";
  // Only a bare root keeps a trailing separator, as in `d:\`.
  if (result.components.empty()) result.reportName += ProgramSeparator;
  for (const std::string& component : result.components)
    result.reportName += ProgramSeparator + component;

  // The length includes the drive letter and colon: 256 bytes pass, 257 do not. The report name
  // stays complete even when refused.
  bool validName = result.reportName.size() <= LongestAbsolutePath;
  for (const std::string& component : result.components) {
    std::string utf8;
    // The converted name is searched again because a `/` or zero byte in it would split or cut the
    // host path, and each component must stay a single name there.
    if (componentHasInvalidCharacter(component) || !cp932ToUtf8(component, utf8) ||
        utf8.find('/') != std::string::npos || utf8.find('\0') != std::string::npos)
      validName = false;
  }
  if (!validName) result.answer = FileAnswer::InvalidName;
  return result;
}

// Meant for a path whose names have passed the checks. Without components the result is the
// drive's directory itself.
std::string exactHostPath(const ResolvedPath& path) {
  std::string hostPath = driveDirectory(path.drive);
  for (const std::string& component : path.components) {
    std::string utf8;
    cp932ToUtf8(component, utf8);  // checked when the path was resolved
    hostPath += host::separator;
    hostPath += utf8;
  }
  return hostPath;
}

// Names are judged before the drive, so a bad name on an unmapped drive is answered with
// InvalidName.
ResolvedPath resolveProgramPath(std::string_view cp932Path) {
  ResolvedPath result = resolveWithoutDriveCheck(cp932Path);
  if (result.answer == FileAnswer::Done && !checkDrive(result.drive, result.hint))
    result.answer = FileAnswer::InvalidDrive;
  return result;
}

}  // namespace platform
