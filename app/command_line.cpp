/*
 * Turns argv into a CommandLine by matching each argument against one constant table, whose
 * entries hold both the help wording and the function that applies the option. parseCommandLine
 * walks the arguments from left to right, lets the matching entry change the line being filled,
 * and afterwards tests the combinations that no single option can judge. A refusal is handed back
 * as a value, action Refuse with its reason in problem; printing it is left to the caller.
 * usageText builds its option lines from the same table. preparePictures is a separate, later
 * step, since it loads a library or continues the process in another program.
 */
#include "app/command_line.h"

#include <cctype>
#include <charconv>
#include <string_view>

#include "driver/map_naming.h"
#include "pictures/picture_module.h"
#include "textio/result_file.h"
#include "textio/session.h"

namespace driver {
namespace {

// The texts of the jobs entry in Options spell out 4096 too, so they must change together with
// this bound.
constexpr int MostJobs = 4096;

// The letter is at position 0 and the folder starts at position 2, so 'd=/maps' gives the pair 'D'
// and "/maps".
bool parseDrive(std::string_view value, CommandLine& line) {
  // The length is tested first because it guards the two subscripts; it also refuses 'd=', which
  // names no folder. The cast is needed because isalpha is undefined for a negative char.
  if (value.size() < 3 || value[1] != '=' || !std::isalpha(static_cast<unsigned char>(value[0])))
    return false;
  // Upper case makes 'd=' and 'D=' the same drive letter. A repeated letter adds a second pair
  // instead of replacing the first, and main maps the pairs in this order.
  line.drives.emplace_back(static_cast<char>(std::toupper(static_cast<unsigned char>(value[0]))),
                           std::string(value.substr(2)));
  return true;
}

bool parseJobs(std::string_view value, CommandLine& line) {
  int jobs = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), jobs);
  // The error catches an empty value or one too large for int, the end pointer catches trailing
  // text as in '8x', and the range catches 0, negative numbers and 4097.
  if (error != std::errc() || end != value.data() + value.size() || jobs < 1 || jobs > MostJobs)
    return false;
  // Written only once the value has passed, so 0 in this field still means that no number was
  // given.
  line.jobs = jobs;
  return true;
}

// --plot-format: svg, pdf or png, or several separated by commas.
bool parsePlotFormat(std::string_view value, CommandLine& line) {
  if (value.empty()) return false;
  // The bound is <= so that a trailing comma is noticed: for 'svg,' the second round starts at 4,
  // the size, finds an empty name and refuses it. After a last good name, comma equals the size,
  // start becomes size + 1 and the loop ends.
  for (std::size_t start = 0; start <= value.size();) {
    const std::size_t comma = std::min(value.find(',', start), value.size());
    const std::string_view name = value.substr(start, comma - start);
    int format = 0;
    while (format < PictureFormatCount && name != PictureFormats[format].suffix) ++format;
    if (format == PictureFormatCount) return false;
    // The position in PictureFormats is the bit number, which preparePictures relies on when it
    // reads the mask. Bits are added, so 'svg,svg' sets one bit and a second --plot-format extends
    // the first. Bits set before a wrong name do not matter, as the refusal discards the whole
    // line.
    line.results.pictureFormats |= 1u << format;
    start = comma + 1;
  }
  line.results.pictures = true;
  return true;
}

// A length in millimetres: digits, then a point and digits where there is
// a fraction.
bool parseMillimetres(std::string_view text, double& mm) {
  // Without a point, find gives npos and substr(0, npos) takes the whole text, so '85' needs no
  // case of its own.
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  // Digits are required on both sides of a point, so '.5' and '5.' are refused. The whole part has
  // at most six digits, while the fraction has no limit on its length.
  if (whole.empty() || whole.size() > 6 || (point != std::string_view::npos && fraction.empty())) return false;
  mm = 0;
  for (char c : whole) {
    // Only digits pass, so a sign, a blank or an exponent refuses the length. By then mm may hold
    // a partial value, which callers must ignore when the result is false.
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    mm = mm * 10 + (c - '0');
  }
  double scale = 1;
  for (char c : fraction) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    // The scale shrinks before it is used, so for '.25' the loop adds 2 * 0.1 and then 5 * 0.01.
    scale /= 10;
    mm += (c - '0') * scale;
  }
  return true;
}

// The smallest size, as --help and the refusals give it.
static_assert(SmallestPictureWidth == 50 && SmallestPictureHeight == 45 && LargestPictureSide == 1000,
              "the texts of --plot-size below give these sizes");
// The casts would drop a fraction; the assertion above pins both constants to whole numbers, so
// the text is '50x45'.
std::string smallestPictureSize() {
  return std::to_string(static_cast<int>(SmallestPictureWidth)) + "x" +
         std::to_string(static_cast<int>(SmallestPictureHeight));
}

// --plot-size WxH, in millimetres; a size below the smallest whose text fits
// is refused with that size.
bool parsePlotSize(std::string_view value, CommandLine& line) {
  // The split is at the first x. A second one, as in '85x75x2', lands in the height, where
  // parseMillimetres refuses it, and '85x' fails there on an empty height.
  const std::size_t x = value.find_first_of("xX");
  if (x == std::string_view::npos) return false;
  double sides[2];
  const std::string_view texts[2] = {value.substr(0, x), value.substr(x + 1)};
  // A side of exactly 1000 is accepted. This test comes before the one for smallness, so '2000x10'
  // gets the general refusal about the form and not the one about the text's size.
  for (int i = 0; i < 2; ++i)
    if (!parseMillimetres(texts[i], sides[i]) || sides[i] > LargestPictureSide) return false;
  if (sides[0] < SmallestPictureWidth || sides[1] < SmallestPictureHeight) {
    // Filling problem makes parseCommandLine show this reason in place of the sentence it would
    // build from valueForm.
    line.problem = "'--plot-size " + std::string(value) + "' is too small for the pictures' text: the smallest size is " +
                   smallestPictureSize() + " (millimetres)";
    return false;
  }
  line.results.pictureWidth = sides[0];
  line.results.pictureHeight = sides[1];
  line.results.pictures = true;
  return true;
}

// The option table. Each entry says all there is to an option (see Option
// in command_line.h); the order is that of --help.
constexpr Option Options[] = {
    {"drive", 0, "x=DIR", "of the form x=DIR", false,
     "use host directory DIR as drive x: (default for d: is {drive d:}, or VORLAN4_DRIVE_D when set)",
     ValueOffer::DriveFolder, {}, parseDrive},
    {"files-from", 0, "LIST", "a file that lists paths, one a line ('-': standard input)", false,
     "analyse the files that LIST names, one path a line\n('-': standard input); an empty line refuses the list",
     ValueOffer::File, {},
     [](std::string_view value, CommandLine& l) {
       if (value.empty()) return false;
       // Lists share one vector with the plain FILE arguments, which keeps their order relative to
       // each other. '-' is stored as it stands.
       l.files.push_back({true, std::string(value)});
       return true;
     }},
    {"null", '0', {}, {}, true, "the paths of each LIST are ended by NUL bytes (find -print0)", ValueOffer::Nothing,
     {},
     [](std::string_view, CommandLine& l) {
       // One flag serves the whole line, so its position before or after a --files-from makes no
       // difference.
       l.nullSeparated = true;
       return true;
     }},
    {"recursive", 'r', {}, {}, true, "a FILE that is a folder: its subfolders' map files too", ValueOffer::Nothing, {},
     [](std::string_view, CommandLine& l) {
       l.recursive = true;
       return true;
     }},
    {"update", 'u', {}, {}, true,
     "analyse only the files whose score file (and result files) are missing or older than the data file",
     ValueOffer::Nothing, {},
     [](std::string_view, CommandLine& l) {
       l.update = true;
       return true;
     }},
    {"jobs", 'j', "N", "a number of files from 1 to 4096", true,
     "analyse N files at once (default: the processors this process may use); the output is the same for every N",
     ValueOffer::Number, {}, parseJobs},
    {"quiet", 'q', {}, {}, true, "print nothing on standard output", ValueOffer::Nothing, {},
     [](std::string_view, CommandLine& l) {
       l.quiet = true;
       return true;
     }},
    {"output-dir", 'o', "DIR", "a folder", true,
     "write the score and result files under DIR instead of beside each FILE, at its name there (DIR is made; it "
     "may not lie in a FILE's folder); a file of a folder at its path below that folder, an entry of a "
     "--files-from list at its whole path (an absolute one without its leading separator; one with '..' is "
     "refused); with --check, the files to compare with are there",
     ValueOffer::Folder, {},
     [](std::string_view value, CommandLine& l) {
       // An empty outputDir is the field's state without -o, so an empty value is refused instead
       // of passing for an absent option.
       if (value.empty()) return false;
       l.outputDir = std::string(value);
       return true;
     }},
    {"check", 0, {}, {}, true,
     "analyse each FILE and compare the score file it would write (and with --export the result files there) byte "
     "for byte with the one beside it, or under DIR with -o; write nothing. One line per FILE: 'same', 'differs' "
     "with the first record and column that differ and both values, or 'no score file'. Exit status 0 when every "
     "FILE is the same, 1 when any differs or has no score file; a failure wins over both: then the status is that "
     "of the first FILE that failed, as in a batch",
     ValueOffer::Nothing, {},
     [](std::string_view, CommandLine& l) {
       l.check = true;
       return true;
     }},
    {"table", 0, "FILE", "a file to write", true,
     "also write one CSV row per FILE, in the order given: path, kind, records, status, message, the total of the "
     "eigenvalues, the ratio and cumulative ratio of components 1 to 3 and the mean of each share (with --check, "
     "then check: same, differs or no score file); written at the end, also after an interrupt",
     ValueOffer::File, {},
     [](std::string_view value, CommandLine& l) {
       // parseCommandLine tells whether a table was asked for by this string being non-empty, so
       // an empty name may not be stored.
       if (value.empty()) return false;
       l.summaryTable = std::string(value);
       return true;
     }},
    {"export", 0, {}, {}, false,
     "also write the full results beside each score file, as CSV: NAME.at.eigen.csv, NAME.at.loadings.csv, "
     "NAME.at.scores.csv, NAME.at.leads.csv and NAME.at.shares.csv (.stt. for STT)",
     ValueOffer::Nothing, {},
     [](std::string_view, CommandLine& l) {
       l.results.csvFiles = true;
       return true;
     }},
    {"plot", 0, {}, {}, false,
     "also draw NAME.at.scree.svg, NAME.at.shares.svg and NAME.at.loadings.svg (.stt. for STT data){without PLplot}",
     ValueOffer::Nothing, {},
     [](std::string_view, CommandLine& l) {
       l.results.pictures = true;
       return true;
     }},
    {"plot-format", 0, "F", "svg, pdf or png, or several of them separated by commas", false,
     "draw the pictures as F: svg (default), pdf or png (300 dpi), or several, as svg,pdf; implies --plot",
     ValueOffer::Formats, {}, parsePlotFormat},
    {"plot-size", 0, "WxH", "of the form WxH in millimetres, from 50x45 to 1000x1000 (for example 85x75)", false,
     "the pictures' size in millimetres, from 50x45 to 1000x1000 (default 85x75, one journal column); implies --plot",
     ValueOffer::Examples, "85x75 170x120", parsePlotSize},
    {"plot-title", 0, "TEXT", "a text (or none: no titles)", false,
     "begin the pictures' titles with TEXT instead of the data file's name and kind; none: no titles; implies --plot",
     ValueOffer::Examples, "none",
     [](std::string_view value, CommandLine& l) {
       if (value.empty()) return false;
       l.results.pictureTitleGiven = true;
       // 'none' becomes an empty title; pictureTitleGiven is what tells that from a line without
       // --plot-title.
       l.results.pictureTitle = value == "none" ? std::string() : std::string(value);
       l.results.pictures = true;
       return true;
     }},
    {{}, 0, {}, {}, false, "every later argument is a FILE, even one starting with '-'", ValueOffer::Nothing, {},
     nullptr},
    {"help", 'h', {}, {}, false, "show this help and exit", ValueOffer::Nothing, {},
     [](std::string_view, CommandLine& l) {
       // Leaving Run makes parseCommandLine return at once, so mistakes after --help go
       // unreported, while one before it still refuses the line.
       l.action = CommandLine::Action::Help;
       return true;
     }},
    {"version", 0, {}, {}, false, "show the version and exit", ValueOffer::Nothing, {},
     [](std::string_view, CommandLine& l) {
       l.action = CommandLine::Action::Version;
       return true;
     }},
};

// Starts from a fresh CommandLine, so drives, files and settings gathered before the refusal do
// not reach the caller.
CommandLine refused(std::string problem) {
  CommandLine line;
  line.action = CommandLine::Action::Refuse;
  line.problem = std::move(problem);
  return line;
}

// The help's paragraphs: `lead`, then the words, broken at blanks into lines
// of at most 82 columns (and where the text breaks its line), each line
// after the first indented by `indent` blanks.
std::string laidOut(std::string_view lead, std::string_view words, std::size_t indent) {
  constexpr std::size_t Width = 82;
  std::string text(lead);
  // The index in text where the current line begins; text.size() minus this is the current column,
  // counted in bytes. The lead must therefore contain no line break.
  std::size_t lineStart = 0;
  // True while the line has no word yet, at the start and after a break in the text, so that the
  // next word follows the lead or indent without an extra blank.
  bool first = true;
  while (!words.empty()) {
    const std::size_t end = words.find_first_of(" \n");
    const std::string_view word = words.substr(0, end);
    const bool lineEnds = end != std::string_view::npos && words[end] == '\n';
    words = end == std::string_view::npos ? std::string_view() : words.substr(end + 1);
    // Two blanks in a row, or a blank beside a line break, give an empty word; skipping it reduces
    // them to one separator.
    if (!word.empty()) {
      const std::size_t column = text.size() - lineStart;
      // The 1 is the blank before the word: at column 75 a word of 6 ends at 82 and stays, one of
      // 7 moves to the next line. A line's first word is not tested, so an overlong one stands
      // whole.
      if (!first && column + 1 + word.size() > Width) {
        text += '\n';
        lineStart = text.size();
        text.append(indent, ' ');
      } else if (!first) {
        text += ' ';
      }
      text += word;
      first = false;
    }
    if (lineEnds) {
      text += '\n';
      lineStart = text.size();
      text.append(indent, ' ');
      first = true;
    }
  }
  return text + '\n';
}

// `text` with each `marker` in it replaced by `words`.
std::string replaced(std::string text, std::string_view marker, std::string_view words) {
  // The search goes on behind the inserted words, so a marker occurring inside them is not
  // replaced again and the loop cannot repeat itself on its own insertion.
  for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + words.size()))
    text.replace(at, marker.size(), words);
  return text;
}

// An option's names as --help and the refusals show them.
std::string longName(const Option& option) { return "--" + std::string(option.name); }
// For options with a letter only: with 0 the string would hold a NUL character. helpLines tests
// for this, and the parser matches no entry whose letter is 0.
std::string shortName(const Option& option) { return std::string("-") + option.letter; }

// An option's lines in --help: its names and its value's name, then what it
// does from column 23 (on a line of its own where the names reach that far).
std::string helpLines(const Option& option, const textio::SystemHelp& system) {
  constexpr std::size_t Indent = 22;
  std::string names = "  ";
  if (option.letter != 0) names.append(shortName(option)).append(", ");
  names.append(longName(option));
  if (!option.value.empty()) names.append(" ").append(option.value);
  std::string text = replaced(std::string(option.help), "{drive d:}", system.driveDDefault);
  // The inserted note opens with a semicolon and a line break, which laidOut honours, so it ends
  // the sentence before it and starts on a line of its own.
  text = replaced(std::move(text), "{without PLplot}", picturesBuilt() ? "" : ";\nthis build lacks PLplot");
  // The 2 keeps at least two blanks between names and text. '  -j, --jobs N' is 14 long and is
  // padded to 22, whereas '  -o, --output-dir DIR' is already 22 and has its text start on the
  // next line.
  if (names.size() + 2 > Indent) return names + "\n" + laidOut(std::string(Indent, ' '), text, Indent);
  names.resize(Indent, ' ');
  return laidOut(names, text, Indent);
}

// The one message for every batch option given without FILE arguments.
constexpr std::string_view BatchOnlyRefusal =
    "options -j, -q, -u, -r, -0, -o, --check and --table are for batch runs: name FILE arguments or --files-from";

}  // namespace

// The span refers to the constant table itself, which lasts as long as the program, so a caller
// may keep it.
std::span<const Option> commandLineOptions() { return Options; }

// Stops at the first argument it must refuse. Tests that depend on several options wait until the
// loop is over, so '-j 4 a.txt' and 'a.txt -j 4' are read alike.
CommandLine parseCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  bool optionsEnded = false;
  bool batchOptions = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // A lone '-' and an empty argument are shorter than 2 and so count as FILE arguments.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      line.files.push_back({false, std::string(arg)});
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // --name, --name=VALUE, --name VALUE; -x, -xVALUE, -x VALUE.
    const Option* option = nullptr;
    std::string_view value;
    // Kept apart from value because '--table=' attaches an empty one; judging by value.empty()
    // would wrongly take the next argument as the value.
    bool valueAttached = false;
    // The option in the form that was typed, long or short, for use in the refusals.
    std::string shown;
    for (const Option& candidate : Options) {
      // The '--' entry has no function and was dealt with above; without this its empty name would
      // match an argument such as '--=x'.
      if (candidate.apply == nullptr) continue;
      const bool takesValue = !candidate.value.empty();
      if (arg.starts_with("--")) {
        const std::string_view rest = arg.substr(2);
        const std::size_t equals = rest.find('=');
        // The name must match in full, so '--plot' is not confused with 'plot-size' and
        // abbreviations are unrecognised. Without an equals sign, substr takes all of rest.
        if (rest.substr(0, equals) != candidate.name) continue;
        if (equals != std::string_view::npos) {
          value = rest.substr(equals + 1);
          valueAttached = true;
        }
        shown = longName(candidate);
      } else {
        if (candidate.letter == 0 || arg[1] != candidate.letter) continue;
        if (arg.size() > 2) {
          // One-letter flags cannot be joined: '-qu' fails here for -q, matches no other entry and
          // ends as unrecognised.
          if (!takesValue) continue;
          // All that follows the letter is the value, so '-j4' gives '4', but '-j=4' gives '=4',
          // which parseJobs refuses.
          value = arg.substr(2);
          valueAttached = true;
        }
        shown = shortName(candidate);
      }
      option = &candidate;
      break;
    }
    if (option == nullptr) return refused("unrecognised argument '" + std::string(arg) + "'");
    const bool takesValue = !option->value.empty();
    // Reached by the long form only, as in '--quiet=yes', because a short flag with text behind it
    // never matches.
    if (!takesValue && valueAttached) return refused("option '" + shown + "' takes no value");
    if (takesValue && !valueAttached) {
      if (i + 1 >= argc)
        return refused("option '" + shown + "' needs a value, " + std::string(option->valueForm));
      // The next argument is taken whatever it looks like, so '-o --check' names a folder
      // '--check'. Advancing i keeps the loop from reading it again.
      value = argv[++i];
    }
    if (!option->apply(value, line))
      return refused(!line.problem.empty() ? line.problem
                                           : "'" + shown + " " + std::string(value) + "' is not " +
                                                 std::string(option->valueForm));
    // Only noted here, because a FILE that makes the run a batch may still follow.
    if (option->batchOnly) batchOptions = true;
    if (line.action != CommandLine::Action::Run) return line;
  }
  if (batchOptions && line.files.empty()) return refused(std::string(BatchOnlyRefusal));
  // When both --check and --table stand beside -u, the message names --check.
  if (line.update && (line.check || !line.summaryTable.empty()))
    return refused(std::string("options '") + (line.check ? "--check" : "--table") +
                   "' and '-u' do not go together: " +
                   (line.check ? "a check analyses every file" : "the table needs every file analysed"));
  // The format, size and title options set pictures as well, so each of them is refused with
  // --check too, under the name --plot.
  if (line.check && line.results.pictures)
    return refused("option '--plot' cannot be checked: --check compares the score files and, "
                   "with --export, the CSV files");
  return line;
}

// Pictures are drawn by a library of their own, loaded now, before any run.
bool preparePictures(const CommandLine& line, const char* const* argv, std::string& problem) {
  // The tests run from what the build fixes, through loading the library, to the devices, which
  // are asked about only once the library has loaded.
  if (!line.results.pictures) return true;
  if (!picturesBuilt()) {
    problem = "option '--plot' needs PLplot, which this build lacks: install PLplot's C++ library (Debian: "
              "apt-get install libplplot-dev) and build vorlan4 again";
    return false;
  }
  std::string reason;
  if (!textio::programLoadsLibraries()) {
    // Coming back from this call already means failure, so no result is tested and reason goes
    // straight into the message.
    textio::continueInProgram(PictureProgram, argv, reason);
    problem = "option '--plot' cannot load the drawing library: " + reason;
    return false;
  }
  if (!picturesLoad(reason)) {
    problem = "option '--plot' cannot load the drawing library: " + reason;
    return false;
  }
  // Only the requested formats are looked at, so a missing png device does not stop a run that
  // draws svg. The first missing one in table order is reported.
  for (int format = 0; format < PictureFormatCount; ++format)
    if ((line.results.pictureFormats & (1u << format)) != 0 &&
        !pictureDeviceInstalled(static_cast<PictureFormat>(format))) {
      problem = std::string("option '--plot-format ") + PictureFormats[format].suffix + "' needs PLplot's " +
                PictureFormats[format].device + " device, which is not installed (Debian: apt-get install " +
                PictureFormats[format].package + ")";
      return false;
    }
  return true;
}

// The fixed lines carry their own breaks; the paragraphs passed to laidOut are broken there, so
// the texts inserted into them may vary in length from system to system.
std::string usageText() {
  const textio::SystemHelp system = textio::systemHelp();
  std::string optionLines;
  for (const Option& option : Options) optionLines += helpLines(option, system);
  // The score files' names, as the naming of map files gives them.
  const std::string scoreNames = std::string("NAME") + scoreSuffix(AtKind) + " or NAME" + scoreSuffix(SttKind);
  return "Usage: vorlan4 [--drive x=DIR]... [--export] [--plot]\n"
         "       vorlan4 [-q] [-j N] [-u] [-r] [--export] [--plot] [-0] [-o DIR] [--check]\n"
         "               [--table FILE] [--files-from LIST]... [--] FILE...\n"
         "Principal component analysis of a 60-lead AT or STT map file.\n"
         "\n"
         "Without FILE, the program asks for the kind of data (1: AT, 2: STT) and the file\n"
         "name, reads d:\\data\\map\\NAME.txt or NAME.stt and writes " + scoreNames + "\n"
         "beside it.\n"
         "\n" +
         laidOut("", "With FILE arguments, it analyses each FILE without asking: NAME.txt (AT) or "
                     "NAME.stt (STT), in any folder and any letter case, with the score file " +
                     scoreNames + " written beside it (first under a temporary name, put in "
                     "place when complete). For each FILE, in the order given, standard output "
                     "shows '==> FILE <==' and the lines of the analysis; failures go to standard "
                     "error, one line per failed file naming it, and the batch goes on; at the end "
                     "a summary line on standard error counts the files analysed and failed. A FILE "
                     "that is a folder stands for the .txt and .stt files in it, in name order. A "
                     "list or folder that names no map file analyses nothing, says so, and the "
                     "status is 0, as for any batch without a failure. A score file whose bytes "
                     "would not change is left in place, its modification time brought up to date. "
                     + system.interruptions + " stops it: no new "
                     "file is started and no temporary file is left (status " +
                     system.interruptionStatus + ").", 0) +
         "\n" +
         laidOut("", "A FILE that is neither a folder nor named as a map file is passed over with a "
                     "line naming it (status 2 when no FILE names a map file). A failure of reading "
                     "a file says the line and the record where the reading stopped.", 0) +
         "\n" + optionLines +
         "\n"
         "Beyond one machine: split a --files-from list into shards and run one vorlan4 per\n"
         "shard, with GNU parallel over ssh or a Slurm job array (see the README).\n"
         "\n"
         "VORLAN4_CONSOLE_ENCODING=utf-8|cp932 sets the console encoding (default: " +
         system.consoleEncodingDefault + ").\n"
         "VORLAN4_ISA=plain|avx2|avx512 sets the instruction set of the computations (default:\n"
         "the widest this processor has; every one gives the same figures).\n" +
         laidOut("", "Exit status: 0 after a normal run, " + system.failureStatus + " after a "
                     "failure (in a batch, that of the first file, in the order given, that "
                     "failed), 2 for a refused command line or setting, " +
                     system.interruptionStatus + " after an interrupt.", 0) +
         laidOut("", "A batch whose standard output is closed by its reader (vorlan4 ... | head) "
                     "ends without a word, with status 141, as find and grep do.", 0);
}

std::string versionText() { return std::string("vorlan4 ") + VORLAN4_VERSION + "\n"; }

}  // namespace driver
