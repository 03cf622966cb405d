// The command line and the batch, in this process, on a small tree of files
// that the input builds in a scratch folder: map files that analyse, map
// files that fail, files of raw bytes, folders, links (to files, to folders,
// nowhere, to a file beside the tree), FIFOs, lists of paths with odd bytes,
// NULs and CRs, old score files (and folders and links where a score file
// would go), under names of every kind. The arguments are options of a
// table, paths of the tree in several spellings, and raw bytes; standard
// input holds a list too (for "--files-from -"). The run is what
// main does with the line, with the instruction set chosen by the input.
//
// Whatever the input, the status is 0, 1, 2, a failure number whose report
// was printed, or an interrupt status; nothing beside the tree changes; a
// refused line changes nothing; --check changes nothing but the table it is
// asked for; only score files (holding score records), the result files and
// tables of the options given, and -o's folders appear or change; the score
// file beside a map file that fails is not touched; no temporary file is
// left; and no file disappears.
//
// The bytes: the instruction set; the entries of the tree (a kind, then a
// folder and a name, then what the kind takes); the arguments; the lines of
// standard input. Bytes that stand for paths hold no slash: only the
// entries' spellings lead into folders, and none leads out of the tree.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/batch.h"
#include "app/command_line.h"
#include "app/vorlan4.h"
#include "fuzz/fuzz_support.h"
#include "platform/console.h"

namespace {

namespace fs = std::filesystem;
using fuzz_support::finding;

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::string text(std::size_t most) {
    std::string t;
    for (std::size_t n = byte() % (most + 1); n > 0 && !empty(); --n) t.push_back(static_cast<char>(byte()));
    return t;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// ---------------------------------------------------------------- options
//
// What an option takes, and what it lets a run write besides score files.
// A new batch option is one line of this table.
enum class Value { None, Jobs, List, Raw, Folder, File };
enum Writes : unsigned { ScoreFiles = 0, CsvFiles = 1, CheckOnly = 2, OutputFolders = 4, SummaryFile = 8 };

struct OptionCase {
  const char* spelling;  // "--name" or "-x"; "--name=" and "-x" with Attached take the value in it
  Value value;
  bool attached;
  unsigned writes;
};

const OptionCase Options[] = {
    {"-q", Value::None, false, 0},
    {"--quiet", Value::None, false, 0},
    {"-j", Value::Jobs, false, 0},
    {"-j", Value::Jobs, true, 0},
    {"--jobs", Value::Jobs, false, 0},
    {"--jobs=", Value::Jobs, true, 0},
    {"--files-from", Value::List, false, 0},
    {"--files-from=", Value::List, true, 0},
    {"--export", Value::None, false, CsvFiles},
    {"--drive", Value::Raw, false, 0},
    {"--help", Value::None, false, 0},
    {"--version", Value::None, false, 0},
    {"--", Value::None, false, 0},
    {"-", Value::None, false, 0},
    {"--quiet=1", Value::None, false, 0},
    {"-qj2", Value::None, false, 0},
    {"--unknown", Value::None, false, 0},
    {"-u", Value::None, false, 0},
    {"--update", Value::None, false, 0},
    {"-r", Value::None, false, 0},
    {"--recursive", Value::None, false, 0},
    {"-0", Value::None, false, 0},
    {"--null", Value::None, false, 0},
    {"-qru0", Value::None, false, 0},
    {"--check", Value::None, false, CheckOnly},
    {"-o", Value::Folder, false, OutputFolders},
    {"-o", Value::Folder, true, OutputFolders},
    {"--output-dir", Value::Folder, false, OutputFolders},
    {"--output-dir=", Value::Folder, true, OutputFolders},
    {"--table", Value::File, false, SummaryFile},
    {"--table=", Value::File, true, SummaryFile},
};

const char* const JobCounts[] = {"1", "2", "3", "4", "0", "-1", "4096", "4097", "x", "", " 2", "2x"};

// ---------------------------------------------------------------- the tree

enum class Kind { GoodMap, FailingMap, RawFile, Folder, Link, List, OldScore, Fifo };
constexpr int Kinds = 8;

struct Entry {
  std::string path;   // relative to the tree
  Kind kind;
  bool fails = false;  // a map file (or a link to one) whose analysis fails
  bool fifo = false;   // a FIFO (or a link to one)
};

// Names that parsers, shells and file systems treat specially.
const char* const Names[] = {
    "a", "A", "-q", "--", "-", "-j2", " a", "a ", "a b", ".txt", "..txt", ".vorlan4-1-1.tmp",
    "\xe5\x9c\xb0\xe5\x9b\xb3",  // UTF-8
    "\x83\x7d\x83\x62\x83\x76",  // code page 932
    "\xff\xfe", "a\nb", "a\r", "a\\b", "*", "~", "$HOME", "'q'", "\"q\"", "a;b", "%s%n",
};
const char* const Suffixes[] = {"", ".txt", ".stt", ".TXT", ".Stt", ".pct", ".pcs", ".csv", ".tmp"};

std::string mapRecords(int count, int records, int seed) {
  std::string data = std::to_string(count) + "\n";
  for (int r = 1; r <= records; ++r) {
    data += std::to_string(r * 7 + seed) + "\n";
    for (int c = 1; c <= 64; ++c) data += std::to_string((r * 37 + c * c + seed * c) % 101 - 50) + " ";
    data += "\n";
  }
  return data;
}

std::string name(Bytes& in) {
  const std::uint8_t choice = in.byte();
  std::string stem;
  switch (choice % 4) {
    case 0: stem = "m" + std::to_string(choice >> 2); break;
    case 1: stem = Names[(choice >> 2) % std::size(Names)]; break;
    case 2: stem = in.text(24); break;
    default: stem = std::string(200 + (choice >> 2) % 60, 'n'); break;
  }
  for (char& c : stem)
    if (c == '/' || c == '\0') c = '_';
  std::string full = stem + Suffixes[in.byte() % std::size(Suffixes)];
  if (full.empty() || full == "." || full == "..") full = "e";
  return full.substr(0, 255);
}

// The score file that a map file's path gives.
std::string scorePathOf(const std::string& path) {
  if (path.size() < 4) return {};
  std::string suffix = path.substr(path.size() - 4);
  for (char& c : suffix) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (suffix == ".txt") return path.substr(0, path.size() - 4) + ".pct";
  if (suffix == ".stt") return path.substr(0, path.size() - 4) + ".pcs";
  return {};
}

struct Scratch {
  fs::path root, tree, outside, input, errors;
  Scratch() {
    root = fuzz_support::scratchDrive().parent_path() / "batch";
    fs::remove_all(root);
    tree = root / "tree";
    outside = root / "outside";
    input = root / "stdin";
    errors = root / "stderr";
    fs::create_directories(outside);
    fuzz_support::writeHostFile(outside / "o.txt", mapRecords(2, 2, 5));
    fuzz_support::writeHostFile(outside / "o.pct", "old score\r\n");
  }
};

// One path of the tree as an argument or a list line: relative, absolute,
// through "./" or a folder and "..", with doubled or trailing slashes.
std::string spelling(const Scratch& s, const Entry& e, std::uint8_t how) {
  switch (how % 6) {
    case 0: return e.path;
    case 1: return (s.tree / e.path).string();
    case 2: return "./" + e.path;
    case 3: return "." + std::string("//") + e.path;
    case 4: return e.path + "/";
    default: return "../tree/" + e.path;
  }
}

// Every entry below `folder`, not following links: its kind and content.
using Snapshot = std::map<std::string, std::string>;
Snapshot snapshot(const fs::path& folder) {
  Snapshot files;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const fs::path& p = it->path();
    const std::string key = p.lexically_relative(folder).string();
    const fs::file_status status = fs::symlink_status(p);
    if (fs::is_symlink(status))
      files[key] = "link " + fs::read_symlink(p).string();
    else if (fs::is_directory(status))
      files[key] = "folder";
    else if (fs::is_regular_file(status))
      files[key] = "file " + fuzz_support::readHostFile(p);
    else
      files[key] = "other";
  }
  return files;
}

bool isCsvFile(const std::string& path) {
  return path.size() > 4 && path.compare(path.size() - 4, 4, ".csv") == 0 &&
         (path.find(".at.") != std::string::npos || path.find(".stt.") != std::string::npos);
}

// A name a score file or a result file may have.
bool isResultName(const std::string& path) {
  if (path.size() < 4) return false;
  std::string suffix = path.substr(path.size() - 4);
  for (char& ch : suffix) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
  return suffix == ".pct" || suffix == ".pcs" || suffix == ".csv";
}

bool isTemporary(const std::string& path) {
  const std::string file = fs::path(path).filename().string();
  return file.rfind(".vorlan4-", 0) == 0 && file.ends_with(".tmp");
}

// Bytes of the input that stand for a path: no slash, so that they name
// nothing beside the tree (a folder such as "/" or ".." would take the batch,
// with -r, through the whole file system); paths come from the entries.
std::string rawPath(Bytes& in, std::size_t most) {
  std::string text = in.text(most);
  for (char& c : text)
    if (c == '/') c = '_';
  return text == ".." ? "..." : text;
}

// A list of paths: lines that name entries of the tree (in several
// spellings) or hold raw bytes, ended by LF, CR LF, two LFs, NUL LF or
// nothing.
std::string pathList(const Scratch& s, const std::vector<Entry>& entries, Bytes& in) {
  std::string list;
  for (int lines = in.byte() % 6; lines > 0; --lines) {
    const std::uint8_t line = in.byte();
    if (line % 4 != 0 && !entries.empty())
      list += spelling(s, entries[line % entries.size()], in.byte());
    else
      list += rawPath(in, 16);
    static const std::string ends[] = {"\n", "\r\n", "\n\n", std::string("\0\n", 2), ""};
    list += ends[in.byte() % std::size(ends)];
  }
  return list;
}

// Builds the tree; returns its entries.
std::vector<Entry> buildTree(const Scratch& s, Bytes& in) {
  std::vector<Entry> entries;
  std::vector<std::string> folders = {""};
  const int count = in.byte() % 10;
  for (int i = 0; i < count; ++i) {
    const Kind kind = static_cast<Kind>(in.byte() % Kinds);
    Entry e{{}, kind};
    if (kind != Kind::OldScore) {
      const std::string& folder = folders[in.byte() % folders.size()];
      e.path = (folder.empty() ? "" : folder + "/") + name(in);
      if (fs::exists(fs::symlink_status(s.tree / e.path))) continue;
    }
    const fs::path path = s.tree / e.path;
    switch (kind) {
      case Kind::GoodMap: {
        const int records = 1 + in.byte() % 6;
        fuzz_support::writeHostFile(path, mapRecords(records, records, i));
        break;
      }
      case Kind::FailingMap: {
        static const std::string failing[] = {"0\n", "", "3\n1\n1 2 3\n", "x\n", "501\n",
                                              mapRecords(4, 3, 1), "2\n1\n" + std::string(64, 'z')};
        fuzz_support::writeHostFile(path, failing[in.byte() % std::size(failing)]);
        e.fails = true;
        break;
      }
      case Kind::RawFile: fuzz_support::writeHostFile(path, in.text(200)); break;
      case Kind::Folder:
        fs::create_directory(path);
        folders.push_back(e.path);
        break;
      case Kind::Link: {
        const std::uint8_t to = in.byte();
        std::string target;
        if (isResultName(e.path)) {
          // A score or result file's link is followed and what it names
          // replaced: to a file of the tree, or beside it, that would be
          // the batch doing what it should. These lead nowhere.
          target = to & 1 ? "/dev/null" : "gone";
        } else if (to % 4 == 0 || entries.empty()) {
          const std::string targets[] = {(s.outside / "o.txt").string(), "nowhere.txt", "."};
          target = targets[to / 4 % 3];
        } else {
          const Entry& t = entries[to % entries.size()];
          target = (s.tree / t.path).string();
          e.fails = t.fails;
          e.fifo = t.fifo;
        }
        std::error_code error;
        fs::create_symlink(target, path, error);
        break;
      }
      case Kind::List: fuzz_support::writeHostFile(path, pathList(s, entries, in)); break;
      case Kind::OldScore: {
        if (entries.empty()) continue;
        const Entry& t = entries[in.byte() % entries.size()];
        const std::string score = scorePathOf(t.path);
        if (score.empty() || fs::exists(fs::symlink_status(s.tree / score))) continue;
        e.path = score;
        const std::uint8_t form = in.byte();
        std::error_code error;
        if (form % 4 == 0) fs::create_directory(s.tree / score, error);
        else if (form % 4 == 1) fs::create_symlink(form & 4 ? "/dev/null" : "gone", s.tree / score, error);
        else fuzz_support::writeHostFile(s.tree / score, "old score " + in.text(40));
        break;
      }
      case Kind::Fifo:
        if (::mkfifo(path.c_str(), 0600) != 0) continue;
        e.fifo = true;
        break;
    }
    entries.push_back(e);
  }
  return entries;
}

// A path that an argument names, relative to the tree.
std::string inTree(const Scratch& s, const std::string& value) {
  return (s.tree / value).lexically_normal().lexically_relative(s.tree).string();
}

// The arguments, what the options given let the run write, and the table
// files named.
std::vector<std::string> buildArguments(const Scratch& s, const std::vector<Entry>& entries, Bytes& in,
                                        unsigned& writes, std::set<std::string>& tables) {
  std::vector<std::string> args = {"vorlan4"};
  const int count = in.byte() % 12;
  for (int i = 0; i < count; ++i) {
    const std::uint8_t choice = in.byte();
    if (choice % 3 == 0 && !entries.empty()) {
      args.push_back(spelling(s, entries[(choice / 3) % entries.size()], in.byte()));
      continue;
    }
    if (choice % 3 == 1) {
      const OptionCase& option = Options[(choice / 3) % std::size(Options)];
      writes |= option.writes;
      std::string value;
      switch (option.value) {
        case Value::None: args.push_back(option.spelling); continue;
        case Value::Jobs: value = JobCounts[in.byte() % std::size(JobCounts)]; break;
        case Value::List: {
          // A list that is a FIFO is read until its writer closes it: none
          // is named here.
          const std::uint8_t which = in.byte();
          const Entry* list = which % 4 == 0 || entries.empty() ? nullptr : &entries[which % entries.size()];
          value = list == nullptr || list->fifo ? "-" : spelling(s, *list, which / 4);
          break;
        }
        case Value::Raw: value = rawPath(in, 12); break;
        case Value::Folder:
        case Value::File: {
          static const char* const folders[] = {"out", "out/deep", ".", "", "out/"};
          static const char* const files[] = {"t.csv", "out/t.csv", ".", "", "t"};
          // A table named by a link replaces the file the link names, as a
          // score file does (one beside the tree, or a map file of it): no
          // table is named by a link here.
          const std::uint8_t which = in.byte();
          const Entry* entry = which % 2 == 0 && !entries.empty() ? &entries[(which / 2) % entries.size()] : nullptr;
          if (entry != nullptr && option.value == Value::File && entry->kind == Kind::Link) entry = nullptr;
          if (entry != nullptr)
            value = spelling(s, *entry, which / 16);
          else
            value = option.value == Value::Folder ? folders[(which / 2) % 5] : files[(which / 2) % 5];
          if (option.value == Value::File) tables.insert(inTree(s, value));
          break;
        }
      }
      if (option.attached) {
        args.push_back(option.spelling + value);
      } else {
        args.push_back(option.spelling);
        args.push_back(value);
      }
      continue;
    }
    args.push_back(rawPath(in, 20));
  }
  return args;
}

// What main does with the line, but for the drives (d: stays the scratch
// drive of the process) and the instruction set (the input's).
int runLine(const std::vector<std::string>& args, std::string& consoleErrors) {
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  const driver::CommandLine line = driver::parseCommandLine(static_cast<int>(args.size()), argv.data());
  switch (line.action) {
    case driver::CommandLine::Action::Help: driver::usageText(); return 0;
    case driver::CommandLine::Action::Version: driver::versionText(); return 0;
    case driver::CommandLine::Action::Refuse: return 2;
    case driver::CommandLine::Action::Run: break;
  }
  if (std::string problem; !driver::preparePictures(line, argv.data(), problem)) return 2;
  if (!line.isBatch()) {
    fuzz_support::MemoryConsole console("");
    const int status = driver::runVorlan4(line.results);
    consoleErrors = console.errors();
    return status;
  }
  std::string problem;
  const int status = driver::runBatch(line, problem);
  if (!problem.empty() && status != 2) finding("a problem with the line, and status " + std::to_string(status));
  return status;
}

bool allowedStatus(int status) {
  static const std::set<int> allowed = {0,  1,  2,  9,  22, 24, 28, 29, 30, 38,  39,  42,
                                        43, 47, 59, 63, 64, 101, 102, 130, 143};
  return allowed.count(status) != 0;
}

std::string shown(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& arg : args) {
    line += " '";
    for (char c : arg) {
      const auto u = static_cast<unsigned char>(c);
      if (u < 0x20 || u >= 0x7F) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02x", u);
        line += hex;
      } else {
        line += c;
      }
    }
    line += "'";
  }
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Scratch s;
  static const Snapshot outside = snapshot(s.outside);
  Bytes in(data, size);
  fuzz_support::useLevelOf(in.byte());
  platform::consoleSetEncoding(platform::ConsoleEncoding::Cp932);

  fs::remove_all(s.tree);
  fs::create_directories(s.tree);
  const std::vector<Entry> entries = buildTree(s, in);
  unsigned writes = 0;
  std::set<std::string> tables;
  const std::vector<std::string> args = buildArguments(s, entries, in, writes, tables);
  const std::string input = pathList(s, entries, in);
  const Snapshot before = snapshot(s.tree);

  int status;
  std::string consoleErrors;
  {
    const int cwd = ::open(".", O_RDONLY | O_DIRECTORY);
    if (cwd < 0 || ::chdir(s.tree.c_str()) != 0) finding("cannot enter the tree");
    {
      fuzz_support::writeHostFile(s.input, input);
      const fuzz_support::StandardStreams streams(s.input, s.errors);
      status = runLine(args, consoleErrors);
    }
    if (::fchdir(cwd) != 0) finding("cannot leave the tree");
    ::close(cwd);
  }
  // An interrupt that came during the run is libFuzzer's.
  if (status == 130) ::raise(SIGINT);
  if (status == 143) ::raise(SIGTERM);

  const std::string errors = fuzz_support::readHostFile(s.errors) + consoleErrors;
  const std::string what = "status " + std::to_string(status) + ", line" + shown(args);
  // VORLAN4_FUZZ_SHOW=1: each input's line, status, tree and reports.
  if (static const bool show = std::getenv("VORLAN4_FUZZ_SHOW") != nullptr; show) {
    std::fprintf(stderr, "%s\n", what.c_str());
    for (const auto& [path, content] : snapshot(s.tree))
      std::fprintf(stderr, "  %s: %s\n", shown({path}).c_str(), shown({content.substr(0, 60)}).c_str());
    std::fprintf(stderr, "%s", errors.c_str());
  }
  if (!allowedStatus(status)) finding("unexpected " + what);
  if (status != 0 && status != 1 && status != 2 && status != 130 && status != 143 &&
      errors.find("severe (" + std::to_string(status) + ")") == std::string::npos)
    finding("no report of the failure: " + what);
  if (snapshot(s.outside) != outside) finding("a file beside the tree changed: " + what);

  // The score files of failing maps that no other entry's path gives too
  // (on this system a.txt and a.TXT share a.pct).
  std::set<std::string> failingScores, otherScores;
  for (const Entry& e : entries) (e.fails ? failingScores : otherScores).insert(scorePathOf(e.path));
  for (const std::string& score : otherScores) failingScores.erase(score);
  const Snapshot after = snapshot(s.tree);
  for (const auto& [path, content] : after) {
    const auto old = before.find(path);
    if (old != before.end() && old->second == content) continue;
    if (isTemporary(path)) finding("a temporary file is left, " + path + ": " + what);
    if (status == 2) finding("a refused line changed " + path + ": " + what);
    if (failingScores.count(path)) finding("the score file of a failing map changed, " + path + ": " + what);
    // The table (only that with --check), folders for -o.
    if ((writes & SummaryFile) && tables.count(path) && content.rfind("file path,", 0) == 0) continue;
    if (writes & CheckOnly) finding("--check changed " + path + ": " + what);
    if ((writes & OutputFolders) && content == "folder") continue;
    const bool score = path.ends_with(".pct") || path.ends_with(".pcs");
    if (score && content.rfind("file ", 0) == 0 && content.size() > 5 &&
        fuzz_support::holdsScoreRecords(content.substr(5)))
      continue;
    if ((writes & CsvFiles) && isCsvFile(path)) continue;
    finding(path + " changed and is no score file of the run: " + what);
  }
  for (const auto& [path, content] : before)
    if (!after.count(path)) finding(path + " disappeared: " + what);
  return 0;
}
