// Archives: --check compares what a batch would write with the files there
// and writes nothing, -o puts the files of a batch under a folder of their
// own, and --table gives one CSV row per file with the figures of its run.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "results/archive_check.h"
#include "results/archive_summary.h"
#include "driver/process_runner.h"
#include "results/results_csv.h"
#include "driver/tables.h"
#include "support/environment.h"

namespace fs = std::filesystem;
using testing_support::readFileBytes;
using testing_support::interruptOnceThere;
using testing_support::runProgram;
using testing_support::scratchDirectory;
using testing_support::writeFileBytes;

namespace {

const fs::path Samples = fs::path(VORLAN4_SOURCE_DIR) / "examples/drive-d/data/map";

// ---- The first difference of two files -------------------------------------

TEST(ArchiveCheck, TheFirstDifferenceIsToldByRecordColumnAndBothValues) {
  const std::string now =
      "    1\t       1\t  0.2726\t  0.0460\t  0.0231\t\r\n"
      "    2\t       2\t  0.1348\t  0.0851\t  0.0575\t\r\n";
  std::string lf = now;
  for (std::size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.erase(at, 1);
  struct Case {
    const char* what;
    std::string old;
    std::string told;
  };
  const std::vector<Case> cases = {
      {"the same", now, ""},
      {"one digit", now.substr(0, 75) + "2" + now.substr(76),
       "record 2, column 32: old \"  0.0852\", new \"  0.0851\""},
      {"a label", now.substr(0, 57) + "3" + now.substr(58),
       "record 2, column 14: old \"       3\", new \"       2\""},
      {"shorter", now.substr(0, 44), "record 2, column 1: old end of file, new \"    2\""},
      {"longer", now + "    3\t", "record 3, column 1: old \"    3\", new end of file"},
      {"cut in a line", now.substr(0, 60), "record 2, column 17: old end of file, new \"  0.1348\""},
      {"LF line ends", lf, "record 1, column 43: old line end \"\\n\", new line end \"\\r\\n\""},
      {"CR line ends", now.substr(0, 43) + "    2", "record 1, column 44: old \"\\r    2\", new line end \"\\r\\n\""},
      {"a TAB less", now.substr(0, 5) + " " + now.substr(6),
       "record 1, column 6: old \"    1        1\", new \"    1\""},
      {"empty", "", "record 1, column 1: old end of file, new \"    1\""},
      {"not a score file", std::string("PK\x03\x04\x14\0\x08", 7) + std::string(100, 'z'),
       "record 1, column 1: old \"PK\\x03\\x04\\x14\\x00\\x08" + std::string(33, 'z') +
           "...\", new \"    1\""},
      {"a quote", "\"a\\b\"\r\n", "record 1, column 1: old \"\\\"a\\\\b\\\"\", new \"    1\""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(driver::firstDifference(c.old, now, "record", '\t'), c.told) << c.what;
  // CSV files are split at commas, and their rows are lines.
  EXPECT_EQ(driver::firstDifference("a,b\n1,2.5,3\n", "a,b\n1,2.0,3\n", "line", ','),
            "line 2, column 5: old \"2.5\", new \"2.0\"");
}

// ---- Table rows -------------------------------------------------------------

// The fields of an RFC 4180 text: quoted fields may hold commas, doubled
// quotes and line ends.
std::vector<std::vector<std::string>> parseCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false, inQuotes = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inQuotes) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        inQuotes = false;
      } else {
        field += c;
      }
    } else if (c == '"' && field.empty() && !quoted) {
      inQuotes = quoted = true;
    } else if (c == ',' || c == '\n') {
      row.push_back(field);
      field.clear();
      quoted = false;
      if (c == '\n') {
        rows.push_back(row);
        row.clear();
      }
    } else {
      EXPECT_FALSE(quoted) << "text after a closing quote";
      EXPECT_NE(c, '\r');
      field += c;
    }
  }
  EXPECT_TRUE(field.empty() && row.empty() && !inQuotes) << "the last row has no line end";
  return rows;
}

TEST(ArchiveSummary, AFailedFilesRowHoldsItsNumberAndMessageQuotedWhereNeeded) {
  const std::string message = "file not found, unit 7, file a,\"b\".txt";

  const auto tables = std::make_unique<driver::RunTables>();
  std::string text = driver::summaryHeader();
  driver::appendSummaryRow(text, "maps/a,\"b\".txt", 1, 29, message, *tables);
  driver::appendSummaryRow(text, "line\nend\xff.stt", 2, 101, "record count 0 out of range 1 to 500", *tables);
  const auto rows = parseCsv(text);
  ASSERT_EQ(rows.size(), 3u);
  ASSERT_EQ(rows[0].size(), 15u);
  EXPECT_EQ(rows[0][0] + " " + rows[0][4] + " " + rows[0][14], "path message mean_share3");
  const std::vector<std::string> first = {"maps/a,\"b\".txt", "AT", "", "29", message, "", "", "", "", "", "", "", "", "", ""};
  EXPECT_EQ(rows[1], first);
  // A byte that is not UTF-8 is U+FFFD; the line end stays in its quotes.
  EXPECT_EQ(rows[2][0], "line\nend\xEF\xBF\xBD.stt");
  EXPECT_EQ(rows[2][1] + " " + rows[2][3], "STT 101");
}

// ---- Batches ----------------------------------------------------------------

// Every file below `folder`: its bytes, its mode and its modification time.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    struct stat info {};
    EXPECT_EQ(::lstat(entry.path().c_str(), &info), 0);
    std::string state = std::to_string(info.st_mode) + " " + std::to_string(info.st_mtim.tv_sec) + "." +
                        std::to_string(info.st_mtim.tv_nsec);
    if (entry.is_regular_file()) state += " " + readFileBytes(entry.path());
    files[fs::relative(entry.path(), folder).string()] = state;
  }
  return files;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> found;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) found.push_back(line);
  return found;
}

// A map file of `records` records; `seed` makes files of different content.
std::string generatedMap(int records, int seed) {
  std::string text = std::to_string(records) + "\n";
  for (int r = 1; r <= records; ++r) {
    text += std::to_string(1000 + r) + "\n";
    for (int c = 1; c <= 64; ++c)
      text += std::to_string((r * 7 + c * seed) % 23 + c % (seed + 2) - 11) + (c < 64 ? " " : "\n");
  }
  return text;
}

// The line of a file's bytes (1 is the first), without its line end.
std::string lineOf(const std::string& bytes, int line) {
  const auto all = lines(bytes);
  std::string text = all.at(static_cast<std::size_t>(line - 1));
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

// The program as a user other than root can start it: where the tests run
// as root, a copy in a scratch folder that the user nobody may read.
class Program {
 public:
  Program() {
    path_ = VORLAN4_EXE;
    if (::geteuid() != 0 || !std::string(VORLAN4_EMULATOR).empty()) return;
    unprivileged_ = true;
    folder_ = scratchDirectory("program");
    fs::copy_file(VORLAN4_EXE, folder_ / "vorlan4");
    fs::permissions(folder_, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    path_ = (folder_ / "vorlan4").string();
  }
  ~Program() {
    if (!folder_.empty()) fs::remove_all(folder_);
  }
  const std::string& path() const { return path_; }
  // Whether it runs as a user other than root (where the tests run as root).
  bool unprivileged() const { return unprivileged_; }

 private:
  std::string path_;
  bool unprivileged_ = false;
  fs::path folder_;
};

// Runs the program as the user nobody (where the tests run as root: its
// real and effective user, so that the modes bind it as they bind a user),
// in `folder`, without standard input.
testing_support::ProcessResult runAsNobody(const std::vector<std::string>& args, const fs::path& folder) {
  const fs::path outputs = scratchDirectory("nobody-output");
  const int out = ::open((outputs / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int err = ::open((outputs / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const pid_t child = fork();
  if (child == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    if (in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    const gid_t nobody = testing_support::UnprivilegedScope::Nobody;
    if (::geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)) _exit(125);
    if (chdir(folder.c_str()) != 0) _exit(126);
    testing_support::useOnlySettings({});
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  ::close(out);
  ::close(err);
  int status = 0;
  waitpid(child, &status, 0);
  testing_support::ProcessResult result;
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = readFileBytes(outputs / "out");
  result.err = readFileBytes(outputs / "err");
  fs::remove_all(outputs);
  return result;
}

// An archive of map files in maps/ whose score files a first batch made,
// then changed in the ways old files differ: one digit, one record fewer or
// more, LF line ends, something else altogether, none at all.
TEST(ArchiveCheck, FindsExactlyTheFilesThatDifferAtTheirPlaceAndChangesNothing) {
  const fs::path root = scratchDirectory("archive-check");
  const fs::path maps = root / "maps";
  fs::create_directories(maps);
  std::vector<std::string> names;
  for (const char* sample : {"sample.txt", "at010.txt", "stt250.stt"}) {
    fs::copy_file(Samples / sample, maps / sample);
    names.push_back(sample);
  }
  for (int i = 0; i < 6; ++i) {
    const std::string name = "g" + std::to_string(i) + (i % 3 == 2 ? ".stt" : ".txt");
    writeFileBytes(maps / name, generatedMap(20 + 7 * i, i + 1));
    names.push_back(name);
  }
  std::vector<std::string> args = {VORLAN4_EXE, "-q"};
  for (const std::string& name : names) args.push_back("maps/" + name);
  ASSERT_EQ(runProgram(args, "", {}, root).exitStatus, 0);
  auto score = [&](const std::string& name) {
    return maps / (name.substr(0, name.size() - 4) + (name.ends_with(".stt") ? ".pcs" : ".pct"));
  };

  // What the check must say of each file, "maps/NAME: " before it.
  std::map<std::string, std::string> told;
  for (const std::string& name : names) told[name] = "same";
  {  // sample.txt: one digit of record 317, share 2 (columns 25 to 32)
    std::string bytes = readFileBytes(score("sample.txt"));
    const std::size_t at = 316 * 44 + 30;
    const std::string before = lineOf(bytes, 317).substr(24, 8);
    bytes[at] = bytes[at] == '5' ? '6' : '5';
    writeFileBytes(score("sample.txt"), bytes);
    told["sample.txt"] = "differs: maps/sample.pct record 317, column 31: old \"" +
                         lineOf(bytes, 317).substr(24, 8) + "\", new \"" + before + "\"";
  }
  {  // at010.txt: the last record gone
    const std::string bytes = readFileBytes(score("at010.txt"));
    writeFileBytes(score("at010.txt"), bytes.substr(0, 9 * 44));
    told["at010.txt"] = "differs: maps/at010.pct record 10, column 1: old end of file, new \"   10\"";
  }
  {  // g0.txt: one record more
    const std::string bytes = readFileBytes(score("g0.txt"));
    writeFileBytes(score("g0.txt"), bytes + bytes.substr(0, 44));
    told["g0.txt"] = "differs: maps/g0.pct record 21, column 1: old \"    1\", new end of file";
  }
  {  // g1.txt: LF line ends
    std::string bytes = readFileBytes(score("g1.txt"));
    for (std::size_t at; (at = bytes.find("\r\n")) != std::string::npos;) bytes.erase(at, 1);
    writeFileBytes(score("g1.txt"), bytes);
    told["g1.txt"] = "differs: maps/g1.pct record 1, column 43: old line end \"\\n\", new line end \"\\r\\n\"";
  }
  // g2.stt: not a score file at all; g3.txt: none.
  writeFileBytes(score("g2.stt"), "component,eigenvalue\n1,0.5\n");
  told["g2.stt"] = "differs: maps/g2.pcs record 1, column 1: old \"component,eigenvalue\", new \"    1\"";
  fs::remove(score("g3.txt"));
  told["g3.txt"] = "no score file (maps/g3.pct)";

  std::vector<std::string> expected;
  for (const std::string& name : names) expected.push_back("maps/" + name + ": " + told[name]);
  // Read-only, and as a user whom the modes bind.
  const auto readOnly = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                        fs::perms::others_exec | fs::perms::group_read | fs::perms::group_exec;
  for (const auto& entry : fs::recursive_directory_iterator(maps))
    fs::permissions(entry.path(), entry.is_directory() ? readOnly : fs::perms::owner_read | fs::perms::others_read);
  fs::permissions(maps, readOnly);
  const auto before = snapshot(root);
  const Program program;
  for (const char* jobs : {"1", "4"}) {
    std::vector<std::string> check = {program.path(), "--check", "-j", jobs};
    for (const std::string& name : names) check.push_back("maps/" + name);
    const auto run = program.unprivileged() ? runAsNobody(check, root) : runProgram(check, "", {}, root);
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    EXPECT_EQ(lines(run.out), expected) << jobs;
    EXPECT_EQ(run.err, "vorlan4: 9 files: 9 analysed (3 same, 5 differ, 1 without a score file), 0 failed\n");
  }
  EXPECT_EQ(snapshot(root), before);
  fs::permissions(maps, fs::perms::owner_all);
  fs::remove_all(root);
}

// The status: 0 when every file is the same; 1 when one differs or has no
// score file; a failure's number wins over both. -q leaves the lines out.
TEST(ArchiveCheck, TheStatusIsAsCmpHasItAndAFailureWins) {
  const fs::path root = scratchDirectory("archive-status");
  for (const char* sample : {"at010.txt", "at120.txt"}) fs::copy_file(Samples / sample, root / sample);
  ASSERT_EQ(runProgram({VORLAN4_EXE, "-q", "at010.txt", "at120.txt"}, "", {}, root).exitStatus, 0);
  struct Case {
    std::vector<std::string> files;
    int status;
    const char* summary;
  };
  writeFileBytes(root / "lone.txt", generatedMap(12, 3));
  writeFileBytes(root / "short.txt", "5\n1\n1 2 3\n");
  const std::vector<Case> cases = {
      {{"at010.txt", "at120.txt"}, 0, "2 analysed (2 same, 0 differ, 0 without a score file), 0 failed"},
      {{"at010.txt", "lone.txt"}, 1, "2 analysed (1 same, 0 differ, 1 without a score file), 0 failed"},
      {{"lone.txt", "short.txt", "missing.txt"}, 24, "1 analysed (0 same, 0 differ, 1 without a score file), 2 failed (24: 1, 29: 1)"},
  };
  const auto before = snapshot(root);
  for (const Case& c : cases) {
    for (const bool quiet : {false, true}) {
      std::vector<std::string> args = {VORLAN4_EXE, "--check"};
      if (quiet) args.push_back("-q");
      args.insert(args.end(), c.files.begin(), c.files.end());
      const auto run = runProgram(args, "", {}, root);
      EXPECT_EQ(run.exitStatus, c.status) << c.files.back();
      const auto err = lines(run.err);
      ASSERT_FALSE(err.empty());
      EXPECT_EQ(err.back(), "vorlan4: " + std::to_string(c.files.size()) + " files: " + c.summary);
      // One line per file checked; failures on standard error, as in a batch.
      if (quiet) {
        EXPECT_EQ(run.out, "");
      } else {
        EXPECT_EQ(lines(run.out).size(), c.files.size() - (c.status > 1 ? 2 : 0));
      }
    }
  }
  // A score file that is a FIFO or a folder is not read (nothing would end
  // the read of the FIFO): the file fails with 30.
  fs::copy_file(Samples / "at010.txt", root / "fifo.txt");
  fs::copy_file(Samples / "at010.txt", root / "folder.txt");
  ASSERT_EQ(::mkfifo((root / "fifo.pct").c_str(), 0644), 0);
  fs::create_directory(root / "folder.pct");
  const auto odd = runProgram({VORLAN4_EXE, "--check", "fifo.txt", "folder.txt"}, "", {}, root);
  EXPECT_EQ(odd.exitStatus, 30);
  EXPECT_EQ(odd.out, "");
  EXPECT_NE(odd.err.find("vorlan4: fifo.pct is not a regular file, so nothing is compared with it"), std::string::npos)
      << odd.err;
  EXPECT_NE(odd.err.find("vorlan4: severe (30): open failure, unit 8, file folder.pct"), std::string::npos) << odd.err;
  fs::remove(root / "fifo.pct");
  fs::remove(root / "folder.pct");
  fs::remove(root / "fifo.txt");
  fs::remove(root / "folder.txt");
  const auto failed = runProgram({VORLAN4_EXE, "--check", "short.txt", "missing.txt"}, "", {}, root);
  EXPECT_NE(failed.err.find("vorlan4: severe (29): file not found, unit 7, file missing.txt"), std::string::npos);
  EXPECT_NE(failed.err.find("vorlan4: severe (24): end-of-file during read, unit 7, file short.txt"),
            std::string::npos)
      << failed.err;
  EXPECT_EQ(snapshot(root), before);
  // --plot is not compared; --check is for batches.
  EXPECT_EQ(runProgram({VORLAN4_EXE, "--check", "--plot", "at010.txt"}, "", {}, root).exitStatus, 2);
  EXPECT_EQ(runProgram({VORLAN4_EXE, "--check"}, "", {}, root).exitStatus, 2);
  EXPECT_EQ(runProgram({VORLAN4_EXE, "--check", "-u", "at010.txt"}, "", {}, root).exitStatus, 2);
  EXPECT_EQ(runProgram({VORLAN4_EXE, "--table", "t.csv", "-u", "at010.txt"}, "", {}, root).exitStatus, 2);
  fs::remove_all(root);
}

// With --table, a check's table says what it found of each file in a column
// of its own after the others (same, differs, no score file; empty for a
// file that failed), so that a script sees the file that differs beside
// the one that failed; the lines, the summary and the status are as without
// the table, and only the table is written.
TEST(ArchiveCheck, WithATableEachRowSaysWhatTheCheckFound) {
  const fs::path root = scratchDirectory("archive-check-table");
  for (const char* sample : {"at010.txt", "at120.txt"}) fs::copy_file(Samples / sample, root / sample);
  ASSERT_EQ(runProgram({VORLAN4_EXE, "-q", "at010.txt", "at120.txt"}, "", {}, root).exitStatus, 0);
  std::string changed = readFileBytes(root / "at120.pct");
  changed[40] = changed[40] == '1' ? '2' : '1';
  writeFileBytes(root / "at120.pct", changed);
  writeFileBytes(root / "lone.txt", generatedMap(12, 3));
  writeFileBytes(root / "short.txt", "5\n1\n1 2 3\n");
  const std::vector<std::string> files = {"at010.txt", "at120.txt", "lone.txt", "short.txt", "missing.txt"};
  const auto before = snapshot(root);
  std::vector<std::string> args = {VORLAN4_EXE, "--check"};
  args.insert(args.end(), files.begin(), files.end());
  const auto plain = runProgram(args, "", {}, root);
  const fs::path table = scratchDirectory("archive-check-table-csv") / "check.csv";
  args.insert(args.begin() + 2, {"--table", table.string()});
  const auto tabled = runProgram(args, "", {}, root);
  EXPECT_EQ(snapshot(root), before);
  EXPECT_EQ(tabled.exitStatus, 24);
  EXPECT_EQ(tabled.exitStatus, plain.exitStatus);
  EXPECT_EQ(tabled.out, plain.out);
  EXPECT_EQ(tabled.err, plain.err);
  EXPECT_EQ(lines(tabled.err).back(),
            "vorlan4: 5 files: 3 analysed (1 same, 1 differ, 1 without a score file), 2 failed (24: 1, 29: 1)");
  const auto rows = parseCsv(readFileBytes(table));
  ASSERT_EQ(rows.size(), files.size() + 1);
  const std::vector<std::string> found = {"same", "differs", "no score file", "", ""};
  EXPECT_EQ(rows[0].size(), 16u);
  EXPECT_EQ(rows[0].back(), "check");
  for (std::size_t i = 0; i < files.size(); ++i) {
    ASSERT_EQ(rows[i + 1].size(), 16u) << files[i];
    EXPECT_EQ(rows[i + 1][0], files[i]);
    EXPECT_EQ(rows[i + 1][3], i < 3 ? "0" : i == 3 ? "24" : "29") << files[i];
    EXPECT_EQ(rows[i + 1].back(), found[i]) << files[i];
  }
  fs::remove_all(table.parent_path());
  fs::remove_all(root);
}

// With --export the result files are compared too, those that are there.
TEST(ArchiveCheck, WithExportTheResultFilesThereAreComparedToo) {
  const fs::path root = scratchDirectory("archive-export");
  for (const char* sample : {"at010.txt", "at120.txt", "stt250.stt"}) fs::copy_file(Samples / sample, root / sample);
  ASSERT_EQ(runProgram({VORLAN4_EXE, "-q", "--export", "at010.txt", "at120.txt", "stt250.stt"}, "", {}, root).exitStatus, 0);
  fs::remove(root / "at010.at.eigen.csv");
  fs::remove(root / "at010.at.shares.csv");
  std::string scores = readFileBytes(root / "at120.at.scores.csv");
  const std::size_t line5 = [&] {
    std::size_t at = 0;
    for (int i = 0; i < 4; ++i) at = scores.find('\n', at) + 1;
    return at;
  }();
  const std::string row = lineOf(scores, 5);
  const std::size_t third = row.find(',', row.find(',', row.find(',') + 1) + 1);  // before score2
  const std::string field = row.substr(third + 1, row.find(',', third + 1) - third - 1);
  scores.replace(line5 + third + 1, field.size(), field + "1");
  writeFileBytes(root / "at120.at.scores.csv", scores);
  writeFileBytes(root / "stt250.stt.leads.csv", "older\n");
  const auto before = snapshot(root);
  const auto run = runProgram({VORLAN4_EXE, "--check", "--export", "at010.txt", "at120.txt", "stt250.stt"}, "", {}, root);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(lines(run.out),
            (std::vector<std::string>{
                "at010.txt: same",
                "at120.txt: differs: at120.at.scores.csv line 5, column " + std::to_string(third + field.size() + 2) +
                    ": old \"" + field + "1\", new \"" + field + "\"",
                "stt250.stt: differs: stt250.stt.leads.csv line 1, column 1: old \"older\", new \"lead\""}))
      << run.err;
  // Without --export only the score files count.
  EXPECT_EQ(runProgram({VORLAN4_EXE, "--check", "-q", "at010.txt", "at120.txt", "stt250.stt"}, "", {}, root).exitStatus, 0);
  EXPECT_EQ(snapshot(root), before);
  fs::remove_all(root);
}

// -o DIR: the files of a batch under DIR at the data files' names, the same
// bytes as beside them, and nothing in the archive touched; a check with
// -o compares with them.
TEST(ArchiveOutput, FilesGoUnderTheFolderAndTheArchiveIsLeftAlone) {
  const fs::path root = scratchDirectory("archive-output");
  fs::create_directories(root / "a");
  fs::create_directories(root / "b");
  fs::copy_file(Samples / "at010.txt", root / "a/at010.txt");
  fs::copy_file(Samples / "stt250.stt", root / "b/stt250.stt");
  writeFileBytes(root / "b/at010.pct", "the archive's own\r\n");
  const auto archive = snapshot(root);
  const auto run = runProgram({VORLAN4_EXE, "-q", "--export", "-o", "out/new", "a/at010.txt", "b/stt250.stt"}, "", {}, root);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  auto after = snapshot(root);
  for (auto it = after.begin(); it != after.end();) it = it->first.rfind("out", 0) == 0 ? after.erase(it) : std::next(it);
  EXPECT_EQ(after, archive);
  std::set<std::string> written;
  for (const auto& entry : fs::directory_iterator(root / "out/new")) written.insert(entry.path().filename().string());
  EXPECT_EQ(written.size(), 12u);
  EXPECT_TRUE(written.count("at010.pct") && written.count("stt250.pcs") && written.count("stt250.stt.shares.csv"));

  // The same bytes as a batch writes beside the data files.
  const fs::path beside = scratchDirectory("archive-beside");
  fs::copy_file(Samples / "at010.txt", beside / "at010.txt");
  fs::copy_file(Samples / "stt250.stt", beside / "stt250.stt");
  ASSERT_EQ(runProgram({VORLAN4_EXE, "-q", "--export", "at010.txt", "stt250.stt"}, "", {}, beside).exitStatus, 0);
  for (const std::string& name : written) EXPECT_EQ(readFileBytes(root / "out/new" / name), readFileBytes(beside / name)) << name;

  const auto check = runProgram({VORLAN4_EXE, "--check", "--export", "-o", "out/new", "a/at010.txt", "b/stt250.stt"}, "", {}, root);
  EXPECT_EQ(check.exitStatus, 0) << check.err;
  EXPECT_EQ(lines(check.out), (std::vector<std::string>{"a/at010.txt: same", "b/stt250.stt: same"}));
  fs::remove_all(beside);

  // A folder named on the command line (-r): each file at its path below
  // it, the folders under DIR made.
  fs::create_directories(root / "tree/x/y");
  fs::copy_file(Samples / "at010.txt", root / "tree/x/at010.txt");
  fs::copy_file(Samples / "at120.txt", root / "tree/x/y/at120.txt");
  const auto tree = runProgram({VORLAN4_EXE, "-q", "-r", "-o", "tree-out", "tree"}, "", {}, root);
  EXPECT_EQ(tree.exitStatus, 0) << tree.err;
  EXPECT_EQ(readFileBytes(root / "tree-out/x/at010.pct"), readFileBytes(root / "out/new/at010.pct"));
  EXPECT_TRUE(fs::exists(root / "tree-out/x/y/at120.pct"));
  EXPECT_FALSE(fs::exists(root / "tree/x/at010.pct"));
  const auto treeCheck = runProgram({VORLAN4_EXE, "--check", "-r", "-o", "tree-out", "tree"}, "", {}, root);
  EXPECT_EQ(treeCheck.exitStatus, 0) << treeCheck.out;
  fs::remove_all(root);
}

// -o DIR with lists: each entry of a --files-from list keeps its path below
// DIR, as the files of a folder argument do, so that the lists that find
// makes go with -o (files of one name in several folders included); an
// absolute entry keeps its path without the leading '/', and a leading
// "./" goes. An entry with a '..' is refused, naming it, before anything
// runs. A FILE argument still goes at its name.
TEST(ArchiveOutput, AListsEntriesKeepTheirPathsBelowTheFolder) {
  const fs::path root = scratchDirectory("archive-list-output");
  for (const char* folder : {"archive/1996/p0", "archive/2007 old clinic/p1"}) fs::create_directories(root / folder);
  fs::copy_file(Samples / "at010.txt", root / "archive/1996/p0/s00.txt");
  fs::copy_file(Samples / "at120.txt", root / "archive/2007 old clinic/p1/s00.txt");
  fs::copy_file(Samples / "stt250.stt", root / "archive/2007 old clinic/p1/s01.stt");
  writeFileBytes(root / "list", "archive/1996/p0/s00.txt\narchive/2007 old clinic/p1/s00.txt\n./archive/2007 old clinic/p1/s01.stt\n");
  const auto archive = snapshot(root);
  const auto run = runProgram({VORLAN4_EXE, "-q", "-o", "res", "--files-from", "list"}, "", {}, root);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  auto after = snapshot(root);
  for (auto it = after.begin(); it != after.end();) it = it->first.rfind("res", 0) == 0 ? after.erase(it) : std::next(it);
  EXPECT_EQ(after, archive);
  // The same bytes as beside the data files.
  const fs::path beside = scratchDirectory("archive-list-beside");
  fs::copy(root / "archive", beside / "archive", fs::copy_options::recursive);
  ASSERT_EQ(runProgram({VORLAN4_EXE, "-q", "-r", "archive"}, "", {}, beside).exitStatus, 0);
  std::set<std::string> written;
  for (const auto& entry : fs::recursive_directory_iterator(root / "res"))
    if (entry.is_regular_file()) written.insert(fs::relative(entry.path(), root / "res").string());
  EXPECT_EQ(written, (std::set<std::string>{"archive/1996/p0/s00.pct", "archive/2007 old clinic/p1/s00.pct",
                                            "archive/2007 old clinic/p1/s01.pcs"}));
  for (const std::string& name : written) EXPECT_EQ(readFileBytes(root / "res" / name), readFileBytes(beside / name)) << name;
  const auto check = runProgram({VORLAN4_EXE, "--check", "-o", "res", "--files-from", "list"}, "", {}, root);
  EXPECT_EQ(check.exitStatus, 0) << check.out << check.err;

  // Absolute entries, ended by NUL bytes: below DIR without the leading '/'.
  const std::string absolute = (root / "archive/1996/p0/s00.txt").string();
  writeFileBytes(root / "absolute", absolute + std::string(1, '\0'));
  const auto fromRoot = runProgram({VORLAN4_EXE, "-q", "-0", "-o", "res2", "--files-from", "absolute"}, "", {}, root);
  EXPECT_EQ(fromRoot.exitStatus, 0) << fromRoot.err;
  EXPECT_EQ(readFileBytes(root / "res2" / (absolute.substr(1, absolute.size() - 5) + ".pct")),
            readFileBytes(beside / "archive/1996/p0/s00.pct"));

  // A FILE argument goes at its name.
  ASSERT_EQ(runProgram({VORLAN4_EXE, "-q", "-o", "res3", "archive/1996/p0/s00.txt"}, "", {}, root).exitStatus, 0);
  EXPECT_TRUE(fs::exists(root / "res3/s00.pct"));

  // '..' in an entry: refused, nothing made.
  const auto before = snapshot(root);
  for (const bool nul : {false, true}) {
    const char end = nul ? '\0' : '\n';
    writeFileBytes(root / "up", std::string("archive/1996/p0/s00.txt") + end + "archive/1996/../1996/p0/s00.txt" + end);
    std::vector<std::string> args = {VORLAN4_EXE, "-q", "-o", "res4", "--files-from", "up"};
    if (nul) args.insert(args.begin() + 1, "-0");
    const auto up = runProgram(args, "", {}, root);
    EXPECT_EQ(up.exitStatus, 2);
    EXPECT_EQ(up.err, std::string("vorlan4: ") + (nul ? "entry" : "line") +
                          " 2 of the file list 'up' names 'archive/1996/../1996/p0/s00.txt', which goes up a folder "
                          "('..'): with -o, a listed path is kept below the output folder 'res4' and may not hold "
                          "'..'\nTry 'vorlan4 --help' for more information.\n");
    fs::remove(root / "up");
    EXPECT_EQ(snapshot(root), before);
  }
  // Without -o it is a path as any other.
  writeFileBytes(root / "up", "archive/1996/../1996/p0/s00.txt\n");
  EXPECT_EQ(runProgram({VORLAN4_EXE, "-q", "--files-from", "up"}, "", {}, root).exitStatus, 0);
  fs::remove_all(beside);
  fs::remove_all(root);
}

// Refused before anything runs: DIR inside a data file's folder, DIR that
// cannot be made, a DIR to compare with that is not there. Two files whose
// score files under DIR would be one: the later one fails as in a batch.
TEST(ArchiveOutput, AFolderInTheArchiveOrOneThatCannotBeMadeIsRefused) {
  const fs::path root = scratchDirectory("archive-refused");
  fs::create_directories(root / "maps/deeper");
  fs::create_directories(root / "other");
  fs::copy_file(Samples / "at010.txt", root / "maps/at010.txt");
  fs::copy_file(Samples / "at010.txt", root / "other/at010.txt");
  writeFileBytes(root / "plain-file", "");
  const auto before = snapshot(root);
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const std::vector<Case> cases = {
      {{"-o", "maps/results", "maps/at010.txt"}, "lies in"},
      {{"-o", "maps", "maps/at010.txt"}, "lies in"},
      {{"-o", "maps/deeper/../x", "other/at010.txt", "maps/at010.txt"}, "lies in"},
      {{"-o", "plain-file/x", "maps/at010.txt"}, "cannot make the output folder"},
      {{"--check", "-o", "nowhere", "maps/at010.txt"}, "does not exist"},
      {{"-o", "out", "--table", "plain-file/t.csv", "maps/at010.txt"}, "cannot write the table"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {VORLAN4_EXE, "-q"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto run = runProgram(args, "", {}, root);
    EXPECT_EQ(run.exitStatus, 2) << c.args[1];
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(snapshot(root), before) << c.args[1];
  }
  const auto clash = runProgram({VORLAN4_EXE, "-q", "-o", "out", "maps/at010.txt", "other/at010.txt"}, "", {}, root);
  EXPECT_EQ(clash.exitStatus, 30);
  EXPECT_NE(clash.err.find("out/at010.pct is also the score file of maps/at010.txt, named before it"), std::string::npos)
      << clash.err;
  EXPECT_TRUE(fs::exists(root / "out/at010.pct"));
  fs::remove_all(root);
}

// ---- The table --------------------------------------------------------------

// What the single runs of a file give for its row: the eigen and shares
// CSV of --export, the record count.
struct Single {
  std::string eigen, shares;
};

float real(const std::string& text) { return std::strtof(text.c_str(), nullptr); }

std::string csvReal(float value) {
  std::string text;
  driver::appendCsvReal(text, value);
  return text;
}

// The table's row against the result files of the same file: the total of
// the eigenvalues added in order in single precision, the ratios as they
// stand, the mean of each share (summed in double) rounded to single.
void expectRowAgrees(const std::vector<std::string>& row, const Single& single) {
  const auto eigen = parseCsv(single.eigen), shares = parseCsv(single.shares);
  ASSERT_EQ(row.size(), 15u);
  const std::size_t n = shares.size() - 1;
  EXPECT_EQ(row[2], std::to_string(n));
  EXPECT_EQ(row[3] + "|" + row[4], "0|");
  float total = 0.0f;
  for (std::size_t k = 1; k < eigen.size(); ++k) total = static_cast<float>(static_cast<double>(total) + real(eigen[k][1]));
  EXPECT_EQ(row[5], csvReal(total));
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(row[5 + k], eigen[k][2]) << k;
    EXPECT_EQ(row[8 + k], eigen[k][3]) << k;
    double sum = 0.0;
    for (std::size_t r = 1; r <= n; ++r) sum += real(shares[r][1 + k]);
    EXPECT_EQ(row[11 + k], csvReal(static_cast<float>(sum / static_cast<double>(n)))) << k;
  }
}

TEST(ArchiveSummary, OneRowPerFileInOrderThatAgreesWithTheSingleRuns) {
  const fs::path root = scratchDirectory("archive-table");
  fs::create_directories(root / "with, comma");
  std::vector<std::string> files;
  for (const char* sample : {"sample.txt", "at010.txt", "stt250.stt"}) {
    fs::copy_file(Samples / sample, root / "with, comma" / sample);
    files.push_back(std::string("with, comma/") + sample);
  }
  writeFileBytes(root / "one.txt", generatedMap(1, 4));
  writeFileBytes(root / "g.stt", generatedMap(33, 5));
  files.insert(files.begin() + 1, "missing.txt");
  files.push_back("one.txt");
  files.push_back("g.stt");
  // The single runs, each alone, with its result files.
  std::map<std::string, Single> singles;
  for (const std::string& file : files) {
    if (file == "missing.txt") continue;
    const fs::path alone = scratchDirectory("archive-single");
    const std::string name = fs::path(file).filename().string();
    fs::copy_file(root / file, alone / name);
    ASSERT_EQ(runProgram({VORLAN4_EXE, "-q", "--export", name}, "", {}, alone).exitStatus, 0);
    const std::string base = name.substr(0, name.size() - 4) + (name.ends_with(".stt") ? ".stt." : ".at.");
    singles[file] = {readFileBytes(alone / (base + "eigen.csv")), readFileBytes(alone / (base + "shares.csv"))};
    fs::remove_all(alone);
  }
  std::string firstTable;
  for (const char* mode : {"-j1", "-j4", "--check"}) {
    std::vector<std::string> args = {VORLAN4_EXE, "-q", mode, "--table", "archive.csv"};
    args.insert(args.end(), files.begin(), files.end());
    const auto run = runProgram(args, "", {}, root);
    EXPECT_EQ(run.exitStatus, 29) << run.err;
    std::string table = readFileBytes(root / "archive.csv");
    if (std::string(mode) == "--check") {
      // The check's column, the last, aside: same for all the files but the missing one.
      std::string checked;
      std::istringstream in(table);
      for (std::string line; std::getline(in, line);) {
        const std::size_t comma = line.rfind(',');
        const std::string last = line.substr(comma + 1);
        EXPECT_EQ(last, checked.empty() ? "check" : line.starts_with("missing.txt,") ? "" : "same") << line;
        checked += line.substr(0, comma) + "\n";
      }
      table = checked;
    }
    if (firstTable.empty()) firstTable = table;
    EXPECT_EQ(table, firstTable) << mode;
  }
  const auto rows = parseCsv(firstTable);
  ASSERT_EQ(rows.size(), files.size() + 1);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"path", "kind", "records", "status", "message", "total", "ratio1",
                                               "ratio2", "ratio3", "cumulative1", "cumulative2", "cumulative3",
                                               "mean_share1", "mean_share2", "mean_share3"}));
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    const auto& row = rows[i + 1];
    EXPECT_EQ(row[0], files[i]);
    EXPECT_EQ(row[1], files[i].ends_with(".stt") ? "STT" : "AT");
    if (files[i] == "missing.txt") {
      EXPECT_EQ(row, (std::vector<std::string>{"missing.txt", "AT", "", "29", "file not found, unit 7, file missing.txt",
                                               "", "", "", "", "", "", "", "", "", ""}));
      continue;
    }
    expectRowAgrees(row, singles.at(files[i]));
  }
  // One record: a total of 0 and NaN ratios and shares.
  const auto& one = rows[files.size() - 1];
  EXPECT_EQ(one[0] + " " + one[5] + " " + one[6] + " " + one[12], "one.txt 0.0 NaN NaN");
  for (const auto& entry : fs::directory_iterator(root))
    EXPECT_NE(entry.path().filename().string().rfind(".vorlan4-", 0), 0u) << entry.path();
  fs::remove_all(root);
}

// Interrupted, the table still comes, with a row for every file that was
// done, and no temporary file is left.
TEST(ArchiveSummary, AnInterruptedBatchStillWritesTheRowsOfTheFilesDone) {
  const fs::path root = scratchDirectory("archive-interrupt");
  constexpr int Files = 1500;
  std::vector<std::string> args = {VORLAN4_EXE, "-j", "2", "--table", "t.csv"};
  const std::string data = generatedMap(60, 6);
  for (int i = 0; i < Files; ++i) {
    const std::string name = "m" + std::to_string(i) + ".txt";
    writeFileBytes(root / name, data);
    args.push_back(name);
  }
  // The batch prints its reports into a pipe that is read only after the
  // signal, so it cannot have finished before the signal came.
  EXPECT_EQ(interruptOnceThere(args, root, root / "m3.pct", SIGINT).exitStatus, 130);
  const auto rows = parseCsv(readFileBytes(root / "t.csv"));
  ASSERT_GE(rows.size(), 2u);
  int written = 0;
  for (int i = 0; i < Files; ++i) written += fs::exists(root / ("m" + std::to_string(i) + ".pct"));
  EXPECT_LT(written, Files) << "the batch ended before the interrupt came";
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(written) + 1);
  for (int i = 0; i < written; ++i) {
    EXPECT_EQ(rows[static_cast<std::size_t>(i) + 1][0], "m" + std::to_string(i) + ".txt");
    EXPECT_EQ(rows[static_cast<std::size_t>(i) + 1][5], rows[1][5]);
  }
  for (const auto& entry : fs::directory_iterator(root))
    EXPECT_NE(entry.path().filename().string().rfind(".vorlan4-", 0), 0u) << entry.path();
  fs::remove_all(root);
}

// pandas and R, where they are installed, read every real column of the
// table and of the result files as floating-point numbers, also a column
// of whole numbers (the eigenvalues of one record are all 0).
TEST(ArchiveSummary, PandasAndRReadEveryRealColumnAsReals) {
  // The first Python that has pandas: that of PATH, else Debian's.
  std::string python;
  for (const char* candidate : {"python3", "/usr/bin/python3"})
    if (python.empty() && std::system((std::string(candidate) + " -c 'import pandas' >/dev/null 2>&1").c_str()) == 0)
      python = candidate;
  const bool pandas = !python.empty();
  const bool r = std::system("Rscript -e 'invisible(0)' >/dev/null 2>&1") == 0;
  if (!pandas && !r) GTEST_SKIP() << "neither pandas nor R is installed";
  const fs::path root = scratchDirectory("archive-readers");
  writeFileBytes(root / "one.txt", generatedMap(1, 2));
  writeFileBytes(root / "two.txt", generatedMap(2, 3));
  ASSERT_EQ(runProgram({VORLAN4_EXE, "-q", "--export", "--table", "t.csv", "one.txt", "two.txt"}, "", {}, root).exitStatus, 0);
  ASSERT_EQ(readFileBytes(root / "one.at.eigen.csv").substr(38, 14), "1,0.0,NaN,NaN\n");
  const std::string files = "t.csv one.at.eigen.csv one.at.scores.csv one.at.shares.csv one.at.leads.csv two.at.eigen.csv";
  if (pandas) {
    const std::string script =
        "import sys, pandas as pd\n"
        "ints = {'records', 'status', 'component', 'record', 'label', 'lead', 'channel'}\n"
        "for f in sys.argv[1:]:\n"
        "    d = pd.read_csv(f)\n"
        "    for c in d.columns:\n"
        "        if c in ints or c in ('path', 'kind', 'message'): continue\n"
        "        assert d[c].dtype == 'float64', (f, c, d[c].dtype)\n";
    writeFileBytes(root / "read.py", script);
    EXPECT_EQ(runProgram({"/bin/sh", "-c", python + " read.py " + files}, "", {}, root).exitStatus, 0);
  }
  if (r) {
    const std::string script =
        "ints <- c('records', 'status', 'component', 'record', 'label', 'lead', 'channel', 'path', 'kind', 'message')\n"
        "for (f in commandArgs(TRUE)) { d <- read.csv(f)\n"
        "  for (c in setdiff(names(d), ints)) if (!is.double(d[[c]])) stop(paste(f, c, class(d[[c]]))) }\n";
    writeFileBytes(root / "read.R", script);
    const auto run = runProgram({"/bin/sh", "-c", "Rscript read.R " + files}, "", {}, root);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
  }
  fs::remove_all(root);
}

}  // namespace
