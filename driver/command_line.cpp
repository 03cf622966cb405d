/*
 * Turns the program's arguments into a CommandLine value and supplies the help and version texts.
 * Arguments are taken from left to right, and drive mappings and result requests gather in one
 * object as they are met. The first help, version or refused argument ends the scan, so whatever
 * follows it is not looked at. Nothing is printed here: the outcome is carried by the action, with
 * the reason for a refusal in the problem text.
 */
#include "driver/command_line.h"

#include <cctype>
#include <string_view>

namespace driver {
namespace {

// Splits x=DIR into an upper-case letter and a directory, so "d=/x" is stored as 'D' and "/x". The
// shortest form accepted has three characters: "d=" is rejected. On failure the line is left
// unchanged. The directory is not checked for existence, and a repeated letter adds a second entry
// after the first.
bool parseDrive(std::string_view value, CommandLine& line) {
  // The size test must come first, since it guards the two index reads. The cast keeps bytes above
  // 127 from reaching isalpha as negative values, which is undefined.
  if (value.size() < 3 || value[1] != '=' || !std::isalpha(static_cast<unsigned char>(value[0])))
    return false;
  line.drives.emplace_back(static_cast<char>(std::toupper(static_cast<unsigned char>(value[0]))),
                           std::string(value.substr(2)));
  return true;
}

}  // namespace

CommandLine parseCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      line.action = CommandLine::Action::Help;
      return line;
    }
    if (arg == "--version") {
      line.action = CommandLine::Action::Version;
      return line;
    }
    if (arg == "--export") {
      line.results.tables = true;
      continue;
    }
    if (arg == "--plot") {
      if (!picturesBuilt()) {
        line.action = CommandLine::Action::Refuse;
        line.problem =
            "option '--plot' needs PLplot, which this build lacks: install PLplot's C++ "
            "library (Debian: apt-get install libplplot-dev) and build vorlan4 again";
        return line;
      }
      if (std::string problem; !picturesLoad(problem)) {
        line.action = CommandLine::Action::Refuse;
        line.problem = "option '--plot' cannot load the drawing library: " + problem;
        return line;
      }
      line.results.pictures = true;
      continue;
    }
    std::string_view value;
    if (arg == "--drive") {
      if (i + 1 >= argc) {
        line.action = CommandLine::Action::Refuse;
        line.problem = "option '--drive' needs a value of the form x=DIR";
        return line;
      }
      // The next argument is consumed whatever it looks like: "--drive --plot" takes "--plot" as
      // the value, which parseDrive then rejects because its second character is not '='.
      value = argv[++i];
    } else if (arg.starts_with("--drive=")) {
      // The prefix "--drive=" is 8 characters long, so "--drive=d=/x" leaves "d=/x".
      value = arg.substr(8);
    } else {
      line.action = CommandLine::Action::Refuse;
      line.problem = "unrecognised argument '" + std::string(arg) + "'";
      return line;
    }
    if (!parseDrive(value, line)) {
      line.action = CommandLine::Action::Refuse;
      line.problem = "'--drive " + std::string(value) + "' is not of the form x=DIR";
      return line;
    }
  }
  return line;
}

std::string usageText() {
  return "Usage: vorlan4 [--drive x=DIR]... [--export] [--plot]\n"
         "Principal component analysis of a 60-lead AT or STT map file.\n"
         "The program asks for the kind of data (1: AT, 2: STT) and the file name,\n"
         "reads d:\\data\\map\\NAME.txt or NAME.stt and writes NAME.pct or NAME.pcs beside it.\n"
         "\n"
         "  --drive x=DIR  use host directory DIR as drive x: (default for d: is /mnt/d,\n"
         "                 or VORLAN4_DRIVE_D when set)\n"
         "  --export       also write the full results beside the score file, as CSV:\n"
         "                 NAME.at.eigen.csv, NAME.at.loadings.csv, NAME.at.scores.csv and\n"
         "                 NAME.at.leads.csv (.stt. for STT data)\n"
         "  --plot         also draw NAME.at.scree.svg, NAME.at.shares.svg and\n"
         "                 NAME.at.loadings.svg (.stt. for STT data)"
         + std::string(picturesBuilt() ? "" : "; this build lacks PLplot") + "\n"
         "  --help         show this help and exit\n"
         "  --version      show the version and exit\n"
         "\n"
         "VORLAN4_CONSOLE_ENCODING=utf-8|cp932 sets the console encoding (default: the locale's).\n"
         "Exit status: 0 after a normal run, the failure number after a failure,\n"
         "2 for a refused command line or setting.\n";
}

std::string versionText() { return std::string("vorlan4 ") + VORLAN4_VERSION + "\n"; }

}  // namespace driver
