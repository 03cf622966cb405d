// The command line of vorlan4. Without FILE arguments the program is the
// interactive run: the replies to its questions come from the console, and
// the command line maps drives. With FILE arguments (or --files-from) it
// analyses each named file in a batch, without the dialogue. Either may ask
// for the result files beside each score file (--export, --plot).
#pragma once

#include <string>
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

CommandLine parseCommandLine(int argc, const char* const* argv);
std::string usageText();
std::string versionText();

}  // namespace driver
