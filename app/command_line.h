// The command line of vorlan4. Without FILE arguments the program is the
// interactive run: the replies to its questions come from the console, and
// the command line maps drives. With FILE arguments (or --files-from) it
// analyses each named file in a batch, without the dialogue. Either may ask
// for the result files beside each score file (--export, --plot).
//
// Every option is one entry of the option table (command_line.cpp), and
// all that is said of an option comes from its entry: how it is read, the
// refusal of a missing or wrong value, whether it is for batch runs only,
// its lines in --help, and so its entry on the manual page (made from
// --help), and what the bash completion offers for its value (made from the
// table when the program is built, packaging/make_completion.cpp).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "results/result_files.h"

namespace driver {

struct CommandLine {
  enum class Action { Run, Help, Version, Refuse } action = Action::Run;
  std::vector<std::pair<char, std::string>> drives;  // --drive x=DIR, in order

  // The files of a batch, in the order given: a FILE argument, or a list of
  // paths to be read (--files-from LIST; "-" is standard input).
  struct FileSource {
    bool isList = false;
    std::string path;
  };
  std::vector<FileSource> files;
  int jobs = 0;        // -j N; 0: as many as the processors this process may use
  bool quiet = false;  // -q
  bool update = false;         // -u: only the files whose score (and result) files are missing or older
  bool nullSeparated = false;  // -0: the lists of --files-from are separated by NUL bytes
  bool recursive = false;      // -r: a FILE that is a folder stands for the map files below it too
  ResultRequest results;  // --export, --plot
  bool check = false;      // --check: compare with the files there, write none
  std::string outputDir;   // -o DIR: the score and result files under DIR
  std::string summaryTable;  // --table FILE: the archive's summary, one CSV row per file

  bool isBatch() const { return !files.empty(); }
  std::string problem;  // why the line was refused
};

// What a shell's completion offers for an option's value.
enum class ValueOffer {
  Nothing,      // no value, or none that can be offered
  Number,       // the numbers from 1 to the processors of the machine
  Folder,       // folders
  DriveFolder,  // x=DIR: a drive letter, '=', then a folder
  File,         // files and folders
  Formats,      // the picture formats, or several of them separated by commas, each once
  Examples,     // the words of `examples`
};

// An option: an entry of the option table.
struct Option {
  std::string_view name;  // the long name, after "--"; empty for "--" itself
  char letter;            // the one-letter name, after "-"; 0 where there is none
  // The value's name in --help ("N", "DIR"); empty where the option takes
  // no value.
  std::string_view value;
  // What a value must be, ending the refusal of a missing or wrong one
  // ("option '-j' needs a value, a number of files from 1 to 4096").
  std::string_view valueForm;
  bool batchOnly;  // for batch runs only: refused without FILE arguments
  // What the option does, in --help: laid out in lines of at most 82
  // columns after the names, each further line indented by 22 blanks; a
  // line break in the text breaks the line there. "{drive d:}" stands for
  // the folder that is drive d: where nothing maps it, "{without PLplot}"
  // for what a build without PLplot adds.
  std::string_view help;
  ValueOffer offer;
  std::string_view examples;  // for ValueOffer::Examples, separated by blanks
  // What the option does with the line; false: the value is refused. None
  // for "--", which the parser reads itself.
  bool (*apply)(std::string_view value, CommandLine& line);
};

// The option table, in the order --help lists it.
std::span<const Option> commandLineOptions();

// Reads the command line. It only reads: nothing is loaded, started or
// touched, and a line that asks for pictures is made ready by preparePictures.
CommandLine parseCommandLine(int argc, const char* const* argv);

// Makes a run of `line` with --plot ready to draw, before the run starts:
// the drawing library loaded and the devices of the formats checked. Where
// this program cannot load libraries (linked statically), the process
// continues in vorlan4-plot with the same arguments `argv`, and this
// returns only where that fails. Returns false, with why the line is
// refused in `problem`, where the pictures cannot be drawn; true at once
// for a line without --plot.
bool preparePictures(const CommandLine& line, const char* const* argv, std::string& problem);

std::string usageText();
std::string versionText();

}  // namespace driver
