// Batch runs of the executable: map files named on the command line are
// analysed as the interactive run analyses them (the interactive run of the
// same bytes is the reference), each failure is reported with the path as
// given and the batch goes on, and the output, the files and the status do
// not depend on the number of jobs.
#include <gtest/gtest.h>
#include <grp.h>
#include <pty.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "driver/batch_support.h"
#include "driver/process_runner.h"

namespace fs = std::filesystem;
using testing_support::readFileBytes;
using testing_support::interruptOnceThere;
using testing_support::ProcessResult;
using testing_support::runProgram;
using testing_support::scratchDirectory;
using testing_support::writeFileBytes;

namespace {

using batch_support::Cp932;

// A map file: the count, then `records` records (batch_support's files).
std::string mapFile(int count, int records, int seed = 0) {
  return batch_support::countedMapFile(count, records, seed);
}

// "f12.txt" (appended piece by piece: g++ 12 warns wrongly about the
// concatenation of a literal and a temporary string).
std::string numbered(const char* prefix, int i, const char* suffix) {
  std::string name(prefix);
  name.append(std::to_string(i)).append(suffix);
  return name;
}

std::vector<std::string> linesStartingWith(const std::string& text, const std::string& start) {
  std::vector<std::string> found;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(start, 0) == 0) found.push_back(line);
  return found;
}

// Every file below `folder` with its bytes (directories as "<dir>").
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    files[fs::relative(entry.path(), folder).string()] =
        entry.is_directory() ? "<dir>" : readFileBytes(entry.path());
  return files;
}

bool holdsTemporaryFile(const fs::path& folder) {
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.path().filename().string().rfind(".vorlan4-", 0) == 0) return true;
  return false;
}

// What the interactive run does with a data file: its status, its report
// line and its score file.
struct Reference {
  int status = -1;
  std::string severe;  // "vorlan4: severe (NN): ..." with the program's path of the file
  bool scoreWritten = false;
  std::string scores;
};

enum class Kind { File, Directory, Missing };

Reference interactiveRun(Kind kind, const std::string& bytes, const std::string& stem,
                         const std::string& suffix) {
  const fs::path drive = scratchDirectory("reference") / "d";
  const fs::path map = drive / "data" / "map";
  fs::create_directories(map);
  if (kind == Kind::File) writeFileBytes(map / (stem + suffix), bytes);
  if (kind == Kind::Directory) fs::create_directory(map / (stem + suffix));
  const bool stt = suffix == ".stt" || suffix == ".STT";
  const auto run = runProgram({VORLAN4_EXE}, std::string(stt ? "2" : "1") + "\n" + stem + "\n",
                              {{"VORLAN4_DRIVE_D", drive.string()}, {"VORLAN4_CONSOLE_ENCODING", "cp932"}});
  Reference reference;
  reference.status = run.exitStatus;
  const auto severe = linesStartingWith(run.err, "vorlan4: severe (");
  if (!severe.empty()) reference.severe = severe.front();
  const fs::path scores = map / (stem + (stt ? ".pcs" : ".pct"));
  reference.scoreWritten = fs::exists(scores);
  if (reference.scoreWritten) reference.scores = readFileBytes(scores);
  fs::remove_all(drive.parent_path());
  return reference;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

struct Case {
  const char* stem;
  const char* suffix;
  Kind kind;
  std::string bytes;
  // What the batch's report adds to the interactive run's: where the
  // reading stopped.
  const char* where = "";
};

// Bad files among good ones, each with an old score file beside it: each bad
// one fails as the interactive run fails on it (the batch's report adds
// where a reading stopped) and leaves its old score file as it was, the
// good ones after it are analysed, the status is the first failure in the
// order given, and no temporary file is left.
TEST(Batch, BadFilesFailAsInTheInteractiveRunAndTheOthersAreAnalysed) {
  const std::vector<Case> cases = {
      {"good", ".txt", Kind::File, mapFile(20, 20)},
      {"missing", ".txt", Kind::Missing, ""},
      {"empty", ".txt", Kind::File, "", ": line 1, the record count"},
      {"letters", ".txt", Kind::File, "3\n1\n1 2 x 4\n", ": line 3, record 1"},
      {"short", ".txt", Kind::File, mapFile(5, 4), ": line 9, after 4 of the 5 records the count gives"},
      {"count0", ".txt", Kind::File, "0\n"},
      {"count501", ".txt", Kind::File, mapFile(501, 500)},
      {"directory", ".txt", Kind::Directory, ""},
      {"upper", ".STT", Kind::File, mapFile(30, 30, 7)},
      {"one", ".txt", Kind::File, mapFile(1, 1)},
  };
  const fs::path root = scratchDirectory("batch-bad");
  const fs::path maps = root / "maps";
  fs::create_directories(maps);
  // Given in a list: a FILE argument that is a folder would stand for the
  // map files in it, a list entry is the file named.
  std::vector<std::string> args = {VORLAN4_EXE, "-j", "3", "--files-from", "list"};
  std::string list;
  std::vector<Reference> references;
  for (const Case& c : cases) {
    const std::string path = std::string("maps/") + c.stem + c.suffix;
    if (c.kind == Kind::File) writeFileBytes(root / path, c.bytes);
    if (c.kind == Kind::Directory) fs::create_directory(root / path);
    const bool stt = std::string(c.suffix) == ".STT";
    writeFileBytes(maps / (std::string(c.stem) + (stt ? ".pcs" : ".pct")), "old score file\r\n");
    list += path + "\n";
    references.push_back(interactiveRun(c.kind, c.bytes, c.stem, c.suffix));
  }
  writeFileBytes(root / "list", list);
  args.push_back("./maps/good.txt");  // the first file once more
  const auto before = snapshot(root);

  const auto batch = runProgram(args, "", Cp932, root);

  std::vector<std::string> expectedReports, expectedHeaders;
  int expectedStatus = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const Reference& reference = references[i];
    const std::string path = std::string("maps/") + c.stem + c.suffix;
    expectedHeaders.push_back("==> " + path + " <==");
    const bool stt = std::string(c.suffix) == ".STT";
    const std::string scoreName = std::string(c.stem) + (stt ? ".pcs" : ".pct");
    if (reference.status == 0) {
      EXPECT_EQ(readFileBytes(maps / scoreName), reference.scores) << path;
    } else {
      if (expectedStatus == 0) expectedStatus = reference.status;
      const std::string programPath = std::string("d:\\data\\map\\") + c.stem + (stt ? ".stt" : c.suffix);
      expectedReports.push_back(replaced(reference.severe, programPath, path) + c.where);
      EXPECT_FALSE(reference.scoreWritten) << path;
      EXPECT_EQ(readFileBytes(maps / scoreName), "old score file\r\n") << path;
    }
  }
  expectedHeaders.push_back("==> ./maps/good.txt <==");
  expectedReports.push_back("vorlan4: severe (30): open failure, unit 7, file ./maps/good.txt");
  ASSERT_EQ(expectedStatus, 29) << "the missing file is the first to fail";

  EXPECT_EQ(batch.exitStatus, expectedStatus);
  EXPECT_EQ(linesStartingWith(batch.out, "==> "), expectedHeaders);
  EXPECT_EQ(linesStartingWith(batch.err, "vorlan4: severe ("), expectedReports) << batch.err;
  EXPECT_FALSE(holdsTemporaryFile(root));
  // Nothing but the score files of the good files has changed.
  auto after = snapshot(root);
  for (const char* written : {"maps/good.pct", "maps/upper.pcs", "maps/one.pct"}) {
    EXPECT_NE(after[written], before.at(written));
    after[written] = before.at(written);
  }
  EXPECT_EQ(after, before);
  fs::remove_all(root);
}

// 64 channel values, all the same.
std::string channels(const char* value) {
  std::string line;
  for (int c = 0; c < 64; ++c) line.append(c == 0 ? "" : " ").append(value);
  return line + "\n";
}

// A failure of reading says where the reading stopped: the line of the file
// and the record, or for an end of file before the count's records, how
// many were found. A failure after it in the same job (one job: the same
// thread) says nothing of the kind, and the table and a check give the same
// message.
TEST(Batch, AFailureOfReadingSaysWhereTheReadingStopped) {
  std::string spread = "2\n7\n";  // record 1's channels on two lines, the second with a letter
  for (int c = 1; c <= 64; ++c) spread += std::string(c == 1 || c == 33 ? "" : " ") + (c == 60 ? "z" : "5") + (c == 32 ? "\n" : "");
  spread += "\n";
  std::string crlf = mapFile(2, 1);
  for (std::size_t at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 2)) crlf.insert(at, "\r");
  struct Reading {
    const char* name;
    std::string bytes;
    const char* report;  // after "vorlan4: severe (NN): "
  };
  const std::vector<Reading> cases = {
      {"short.txt", mapFile(600, 200),
       "(24): end-of-file during read, unit 7, file short.txt: line 401, after 200 of the 600 records the count gives"},
      {"spread.txt", spread, "(59): list-directed I/O syntax error, unit 7, file spread.txt: line 4, record 1"},
      {"count.stt", "1\n", "(24): end-of-file during read, unit 7, file count.stt: line 1, after 0 of the 1 record the count gives"},
      {"empty.txt", "", "(24): end-of-file during read, unit 7, file empty.txt: line 1, the record count"},
      {"letters.txt", "x7\n", "(59): list-directed I/O syntax error, unit 7, file letters.txt: line 1, the record count"},
      {"wide.txt", "2\n1\n" + channels("1") + "2\n" + channels("99999999999"),
       "(64): input conversion error, unit 7, file wide.txt: line 5, record 2"},
      {"blanks.txt", mapFile(3, 1) + "\n  \n", "(24): end-of-file during read, unit 7, file blanks.txt: line 5, after 1 of the 3 records the count gives"},
      {"mark.txt", mapFile(2, 1) + "\x1a\n" + mapFile(2, 2).substr(2), "(24): end-of-file during read, unit 7, file mark.txt: line 4, after 1 of the 2 records the count gives"},
      {"crlf.txt", crlf, "(24): end-of-file during read, unit 7, file crlf.txt: line 3, after 1 of the 2 records the count gives"},
      {"long.txt", "1\n1\n" + std::string(17 << 20, ' ') + channels("1"), "(22): input record too long, unit 7, file long.txt: line 3, record 1"},
      {"missing.txt", "", "(29): file not found, unit 7, file missing.txt"},
      {"count0.txt", "0\n", "(101): record count 0 out of range 1 to 500, unit 7, file count0.txt"},
  };
  const fs::path root = scratchDirectory("batch-where");
  std::vector<std::string> args = {VORLAN4_EXE, "-q", "-j", "1"}, expected;
  for (const Reading& c : cases) {
    if (std::string(c.name) != "missing.txt") writeFileBytes(root / c.name, c.bytes);
    args.push_back(c.name);
    expected.push_back(std::string("vorlan4: severe ") + c.report);
  }
  const auto batch = runProgram(args, "", Cp932, root);
  EXPECT_EQ(batch.exitStatus, 24);
  EXPECT_EQ(linesStartingWith(batch.err, "vorlan4: severe ("), expected) << batch.err;

  // The table's messages and a check's reports are the batch's.
  args.insert(args.begin() + 1, {"--check", "--table", "t.csv"});
  const auto check = runProgram(args, "", Cp932, root);
  EXPECT_EQ(linesStartingWith(check.err, "vorlan4: severe ("), expected) << check.err;
  const std::string table = readFileBytes(root / "t.csv");
  for (const Reading& c : cases) {
    const std::string report = c.report;
    std::string message = report.substr(report.find("): ") + 3);
    if (message.find(',') != std::string::npos) message = "\"" + message + "\"";
    EXPECT_NE(table.find("," + message + ","), std::string::npos) << message << "\n" << table;
  }
  fs::remove_all(root);
}

// With -q, standard error alone tells which files failed and why: one line
// per failed file that ends with the file (its own, where the message names
// one, else the data file), no traceback header, and a summary that adds
// up. The interactive run of the same data keeps its report as it was.
TEST(Batch, EveryFailureNamesItsFileAndTheSummaryCountsThem) {
  // Channel values at the 32-bit limits overflow the solver's sums.
  const std::string overflow = "2\n1\n" + channels("2147483647") + "2\n" + channels("-2147483648");
  const fs::path root = scratchDirectory("batch-named");
  fs::create_directories(root / "maps/scores.pct");
  writeFileBytes(root / "maps/good.txt", mapFile(20, 20));
  writeFileBytes(root / "maps/overflow.txt", overflow);
  writeFileBytes(root / "maps/count0.txt", "0\n");
  writeFileBytes(root / "maps/empty.stt", "");
  writeFileBytes(root / "maps/scores.txt", mapFile(8, 8, 1));  // its score file is a folder
  writeFileBytes(root / "maps/good2.stt", mapFile(30, 30, 2));
  const auto batch = runProgram({VORLAN4_EXE, "-q", "-j", "3", "maps/good.txt", "maps/overflow.txt",
                                 "maps/missing.txt", "maps/count0.txt", "maps/empty.stt",
                                 "maps/scores.txt", "maps/good2.stt"},
                                "", Cp932, root);
  EXPECT_EQ(batch.exitStatus, 102);
  EXPECT_EQ(batch.out, "");
  EXPECT_EQ(linesStartingWith(batch.err, "vorlan4: severe ("),
            (std::vector<std::string>{
                "vorlan4: severe (102): eigen solver failed to converge, status 30001, file maps/overflow.txt",
                "vorlan4: severe (29): file not found, unit 7, file maps/missing.txt",
                "vorlan4: severe (101): record count 0 out of range 1 to 500, unit 7, file maps/count0.txt",
                "vorlan4: severe (24): end-of-file during read, unit 7, file maps/empty.stt: line 1, the record count",
                "vorlan4: severe (30): open failure, unit 8, file maps/scores.pct"}))
      << batch.err;
  EXPECT_EQ(batch.err.find("Image"), std::string::npos) << batch.err;
  EXPECT_EQ(linesStartingWith(batch.err, "vorlan4: 7 files:"),
            std::vector<std::string>{"vorlan4: 7 files: 2 analysed, 5 failed (24: 1, 29: 1, 30: 1, 101: 1, 102: 1)"});
  EXPECT_TRUE(fs::exists(root / "maps/good2.pcs"));
  fs::remove_all(root);

  const fs::path drive = scratchDirectory("named-interactive") / "d";
  fs::create_directories(drive / "data/map");
  writeFileBytes(drive / "data/map/overflow.txt", overflow);
  const auto interactive = runProgram({VORLAN4_EXE}, "1\noverflow\n", {{"VORLAN4_DRIVE_D", drive.string()}});
  EXPECT_EQ(interactive.exitStatus, 102);
  EXPECT_EQ(interactive.err,
            "vorlan4: severe (102): eigen solver failed to converge, status 30001\n"
            "Image              PC        Routine            Line        Source\n");
  fs::remove_all(drive.parent_path());
}

// The reference runs given as files: every score file byte for byte, every
// console line after the dialogue (the path lines with the path as given),
// the failures with the path as given and, for a reading that stopped short,
// where it stopped (short.txt: 4 records of two lines after the count, then
// the label and 40 channel values of the fifth).
TEST(Batch, ReferenceRunsGivenAsFilesGiveTheirScoreFilesAndLines) {
  const fs::path golden = fs::path(VORLAN4_TEST_DATA) / "golden";
  const std::vector<std::pair<std::string, std::string>> runs = {
      {"at_n060", "at60.txt"}, {"missing_file", "nofile.txt"}, {"stt_n250", "st250.stt"},
      {"short_file", "short.txt"}, {"at_n001", "at1.txt"}};
  const fs::path root = scratchDirectory("batch-golden");
  fs::create_directories(root / "m");
  std::vector<std::string> args = {VORLAN4_EXE, "--jobs=4"};
  std::string expectedOut, expectedErr;
  for (const auto& [run, name] : runs) {
    if (fs::exists(golden / run / "d/data/map" / name))
      fs::copy_file(golden / run / "d/data/map" / name, root / "m" / name);
    const std::string path = "m/" + name;
    args.push_back(path);
    expectedOut += "==> " + path + " <==\n";
    // The console after the dialogue's eight lines; the path of a path line
    // stands in a field of 32 columns, as the program's path does.
    std::istringstream console(readFileBytes(golden / run / "console.bin"));
    int number = 0;
    for (std::string line; std::getline(console, line); ++number) {
      if (number < 8) continue;
      if (line.rfind(" d:\\data\\map\\", 0) == 0) {
        std::string field = path.substr(0, path.size() - 4) + line.substr(line.find('.', 13), 4);
        field.resize(32, ' ');
        line = " " + field + line.substr(33);
      }
      expectedOut += line + "\n";
    }
    const std::string json = readFileBytes(golden / run / "expected.json");
    const std::size_t message = json.find("\"message\": \"");
    if (message != std::string::npos) {
      const std::size_t number_at = json.find("\"number\": ") + 10;
      std::string text = json.substr(message + 12, json.find('"', message + 12) - message - 12);
      text = replaced(text, "d:\\\\data\\\\map\\\\", "m/");
      if (run == "short_file") text += ": line 11, after 4 of the 5 records the count gives";
      expectedErr += "vorlan4: severe (" + json.substr(number_at, json.find(',', number_at) - number_at) +
                     "): " + text + "\n";
    }
  }
  const auto batch = runProgram(args, "", Cp932, root);
  EXPECT_EQ(batch.exitStatus, 29);
  EXPECT_EQ(batch.out, expectedOut);
  std::string severe;
  for (const std::string& line : linesStartingWith(batch.err, "vorlan4: severe (")) severe += line + "\n";
  EXPECT_EQ(severe, expectedErr);
  EXPECT_EQ(readFileBytes(root / "m/at60.pct"), readFileBytes(golden / "at_n060/scores.bin"));
  EXPECT_EQ(readFileBytes(root / "m/st250.pcs"), readFileBytes(golden / "stt_n250/scores.bin"));
  EXPECT_EQ(readFileBytes(root / "m/at1.pct"), readFileBytes(golden / "at_n001/scores.bin"));
  EXPECT_FALSE(fs::exists(root / "m/short.pct"));
  fs::remove_all(root);
}

// Names the dialogue could never take: blanks, quotes, bytes beyond ASCII
// (UTF-8 and not), a leading dash after --, more than 12 characters, a
// suffix in capitals; given as arguments and as a list on standard input.
TEST(Batch, AnyHostNameIsAnalysedAndShownAsGiven) {
  const std::string data = mapFile(40, 40, 3);
  const std::string expected = interactiveRun(Kind::File, data, "ref", ".txt").scores;
  ASSERT_EQ(expected.size(), 40u * 44);
  const fs::path root = scratchDirectory("batch-names");
  const fs::path folder = root / "odd folder";
  fs::create_directories(folder);
  const std::vector<std::string> listed = {"with blank.txt", "quote'\"s.txt",
                                           "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt",
                                           "a name longer than twelve characters.TXT"};
  const std::vector<std::string> given = {"-dash.txt", "\xFF\xFE.txt"};
  std::string list;
  for (const std::string& name : listed) {
    writeFileBytes(folder / name, data);
    list += "odd folder/" + name + "\r\n";
  }
  for (const std::string& name : given) writeFileBytes(folder / name, data);
  const auto batch = runProgram({VORLAN4_EXE, "-j2", "--files-from", "-", "--", "odd folder/-dash.txt",
                                 "odd folder/\xFF\xFE.txt"},
                                list, {{"VORLAN4_CONSOLE_ENCODING", "utf-8"}}, root);
  EXPECT_EQ(batch.exitStatus, 0) << batch.err;
  EXPECT_EQ(batch.err, "vorlan4: 6 files: 6 analysed, 0 failed\n");
  std::vector<std::string> headers;
  for (const auto& names : {listed, given})
    for (const std::string& name : names) {
      headers.push_back("==> odd folder/" + name + " <==");
      const std::string stem = name.substr(0, name.size() - 4);
      EXPECT_EQ(readFileBytes(folder / (stem + ".pct")), expected) << name;
    }
  EXPECT_EQ(linesStartingWith(batch.out, "==> "), headers);
  // The file line shows the UTF-8 name as the console's characters.
  EXPECT_NE(batch.out.find(" odd folder/\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt "), std::string::npos);
  fs::remove_all(root);
}

// The same batch of good and failing files with one job and with eight:
// the same output, the same reports, the same files, the same status; and
// with -q nothing on standard output but the same reports.
TEST(Batch, OutputFilesAndStatusAreTheSameForEveryNumberOfJobs) {
  std::map<std::string, std::string> files;
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) {
    const std::string name = numbered("f", i, i % 3 == 0 ? ".stt" : ".txt");
    names.push_back(name);
    if (i % 7 == 5) continue;  // missing
    files[name] = i % 11 == 4 ? mapFile(9, 8, i) : mapFile(10 + i * 7, 10 + i * 7, i);
  }
  struct Outcome {
    testing_support::ProcessResult run;
    std::map<std::string, std::string> folder;
  };
  auto runWith = [&](const std::vector<std::string>& options) {
    const fs::path root = scratchDirectory("batch-jobs");
    for (const auto& [name, bytes] : files) writeFileBytes(root / name, bytes);
    std::vector<std::string> args = {VORLAN4_EXE};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), names.begin(), names.end());
    Outcome outcome{runProgram(args, "", Cp932, root), snapshot(root)};
    EXPECT_FALSE(holdsTemporaryFile(root));
    fs::remove_all(root);
    return outcome;
  };
  const Outcome one = runWith({"-j", "1"});
  const Outcome eight = runWith({"-j", "8"});
  const Outcome quiet = runWith({"-q", "--jobs", "8"});
  EXPECT_EQ(one.run.exitStatus, 24);  // f4.txt, cut short, before the missing f5.txt
  EXPECT_EQ(linesStartingWith(one.run.err, "vorlan4: severe (").size(), 3u + 5u);
  EXPECT_EQ(one.folder.size(), files.size() * 2 - 3);
  EXPECT_EQ(eight.run.exitStatus, one.run.exitStatus);
  EXPECT_EQ(eight.run.out, one.run.out);
  EXPECT_EQ(eight.run.err, one.run.err);
  EXPECT_EQ(eight.folder, one.folder);
  EXPECT_EQ(quiet.run.exitStatus, one.run.exitStatus);
  EXPECT_EQ(quiet.run.out, "");
  EXPECT_EQ(quiet.run.err, one.run.err);
  EXPECT_EQ(quiet.folder, one.folder);
}

// Interrupted while it runs: the batch starts no new file, leaves no
// temporary file, ends with 130 (SIGINT) or 143 (SIGTERM), and every score
// file in place is complete; every file that was started was printed, and
// the summary says how many were not.
TEST(Batch, AnInterruptStopsTheBatchWithNothingHalfDone) {
  const std::string data = mapFile(60, 60, 5);
  const std::string expected = interactiveRun(Kind::File, data, "ref", ".txt").scores;
  constexpr int Files = 1500;
  for (const int signal : {SIGINT, SIGTERM}) {
    const fs::path root = scratchDirectory("batch-interrupt");
    std::vector<std::string> args = {VORLAN4_EXE, "-j", "2"};
    for (int i = 0; i < Files; ++i) {
      const std::string name = numbered("m", i, ".txt");
      writeFileBytes(root / name, data);
      args.push_back(name);
    }
    // The batch prints as it goes, into a pipe that is read only after the
    // signal: it cannot have finished before the signal came.
    const ProcessResult run = interruptOnceThere(args, root, root / "m0.pct", signal);
    EXPECT_EQ(run.exitStatus, 128 + signal);
    EXPECT_FALSE(holdsTemporaryFile(root));
    int written = 0;
    for (int i = 0; i < Files; ++i) {
      const fs::path scores = root / numbered("m", i, ".pct");
      if (!fs::exists(scores)) continue;
      ++written;
      EXPECT_EQ(readFileBytes(scores), expected) << scores;
    }
    EXPECT_GT(written, 0);
    EXPECT_LT(written, Files) << "the batch ended before the interrupt came";
    EXPECT_EQ(linesStartingWith(run.out, "==> ").size(), static_cast<std::size_t>(written));
    // The summary counts the files not started.
    EXPECT_EQ(run.err, "vorlan4: 1500 files: " + std::to_string(written) + " analysed, 0 failed, " +
                                      std::to_string(Files - written) + " not started\n");
    fs::remove_all(root);
  }
}

// The temporary file takes the place of the file it replaces: with that
// file's permissions, and through a symbolic link that stays in the data
// file's folder (the link stays). A score file that is a link to a device
// is never written: the link leads out of the folder.
TEST(Batch, AReplacedScoreFileKeepsItsPermissionsAndItsLink) {
  const std::string data = mapFile(12, 12, 2);
  const std::string expected = interactiveRun(Kind::File, data, "ref", ".txt").scores;
  const fs::path root = scratchDirectory("batch-replace");
  fs::create_directories(root / "real");
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) writeFileBytes(root / name, data);
  writeFileBytes(root / "a.pct", "old\r\n");
  fs::permissions(root / "a.pct", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  writeFileBytes(root / "real/b-scores", "old\r\n");
  fs::create_symlink("real/b-scores", root / "b.pct");
  fs::create_symlink("/dev/full", root / "c.pct");
  const auto batch = runProgram({VORLAN4_EXE, "a.txt", "b.txt", "c.txt"}, "", Cp932, root);
  EXPECT_EQ(batch.exitStatus, 30);
  EXPECT_NE(batch.err.find("vorlan4: c.pct is a symbolic link to /dev/full, which leads out of .: nothing is "
                           "written through it\nvorlan4: severe (30): open failure, unit 8, file c.pct\n"),
            std::string::npos)
      << batch.err;
  EXPECT_EQ(readFileBytes(root / "a.pct"), expected);
  EXPECT_EQ(fs::status(root / "a.pct").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_TRUE(fs::is_symlink(root / "b.pct"));
  EXPECT_EQ(readFileBytes(root / "real/b-scores"), expected);
  EXPECT_FALSE(holdsTemporaryFile(root));
  fs::remove_all(root);
}

struct FileIdentity {
  ino_t inode = 0;
  struct timespec modified {};
};
FileIdentity identity(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  return {info.st_ino, info.st_mtim};
}
bool later(const timespec& a, const timespec& b) {
  return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

// Run again over its own files, a batch leaves a score or result file whose
// bytes would not change where it is (the same file, no temporary one made)
// and brings its modification time up to date; a file whose data changed
// gets its new score and result files, put in place whole as before.
TEST(Batch, ARerunLeavesUnchangedFilesInPlaceWithTheirTimeBroughtUpToDate) {
  const fs::path root = scratchDirectory("batch-rerun");
  writeFileBytes(root / "same.txt", mapFile(30, 30, 1));
  writeFileBytes(root / "changed.stt", mapFile(30, 30, 2));
  const std::vector<std::string> args = {VORLAN4_EXE, "-q", "--export", "same.txt", "changed.stt"};
  ASSERT_EQ(runProgram(args, "", Cp932, root).exitStatus, 0);
  const auto first = snapshot(root);
  const std::vector<std::string> sameFiles = {"same.pct", "same.at.eigen.csv", "same.at.scores.csv"};
  const std::vector<std::string> changedFiles = {"changed.pcs", "changed.stt.eigen.csv"};
  // An hour back, so that an update of the time cannot be missed.
  std::map<std::string, FileIdentity> before;
  for (const auto& names : {sameFiles, changedFiles})
    for (const std::string& name : names) {
      fs::last_write_time(root / name, fs::last_write_time(root / name) - std::chrono::hours(1));
      before[name] = identity(root / name);
    }
  writeFileBytes(root / "changed.stt", mapFile(30, 30, 3));
  // The folder is watched for every file made in it, however briefly: only
  // the changed file's six are.
  const int watch = inotify_init1(IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, root.c_str(), IN_CREATE), 0);
  const auto batch = runProgram(args, "", Cp932, root);
  int made = 0;
  alignas(inotify_event) char events[1 << 14];
  for (ssize_t got; (got = ::read(watch, events, sizeof events)) > 0;)
    for (char* at = events; at < events + got; at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(at)->len)
      ++made;
  ::close(watch);
  EXPECT_EQ(made, 6);
  EXPECT_EQ(batch.exitStatus, 0) << batch.err;
  const auto second = snapshot(root);
  for (const std::string& name : sameFiles) {
    EXPECT_EQ(second.at(name), first.at(name)) << name;
    const FileIdentity now = identity(root / name);
    EXPECT_EQ(now.inode, before[name].inode) << name << " was replaced";
    EXPECT_TRUE(later(now.modified, before[name].modified)) << name;
  }
  for (const std::string& name : changedFiles) {
    EXPECT_NE(second.at(name), first.at(name)) << name;
    EXPECT_TRUE(later(identity(root / name).modified, before[name].modified)) << name;
  }
  EXPECT_EQ(second.at("changed.pcs"), interactiveRun(Kind::File, mapFile(30, 30, 3), "ref", ".stt").scores);
  EXPECT_FALSE(holdsTemporaryFile(root));
  fs::remove_all(root);
}

// A FILE that is a folder stands for its map files (.txt and .stt in any
// letter case), in name order, passing over every other file; -r goes into
// its subfolders too. A folder without map files analyses nothing and says
// so, with status 0 (and, where it has subfolders, that -r reads them). A
// folder named in a list is a failure of its own.
TEST(Batch, AFolderStandsForItsMapFilesInNameOrder) {
  const fs::path root = scratchDirectory("batch-folders");
  fs::create_directories(root / "maps/sub/deeper");
  for (const char* name : {"maps/a.txt", "maps/B.STT", "maps/sub/d.txt", "maps/sub/deeper/e.Stt"})
    writeFileBytes(root / name, mapFile(10, 10, static_cast<int>(std::strlen(name))));
  for (const char* name : {"maps/a.pct", "maps/notes.csv", "maps/a.at.eigen.csv", "maps/txt", "maps/sub/x.tx"})
    writeFileBytes(root / name, "not a map\n");
  fs::create_directories(root / "maps/folder.txt");
  fs::create_directories(root / "empty/sub");
  writeFileBytes(root / "empty/sub/f.txt", mapFile(10, 10));

  const auto flat = runProgram({VORLAN4_EXE, "maps"}, "", Cp932, root);
  EXPECT_EQ(flat.exitStatus, 0) << flat.err;
  EXPECT_EQ(linesStartingWith(flat.out, "==> "),
            (std::vector<std::string>{"==> maps/B.STT <==", "==> maps/a.txt <=="}));
  EXPECT_EQ(flat.err, "vorlan4: 2 files: 2 analysed, 0 failed\n");
  EXPECT_EQ(readFileBytes(root / "maps/a.at.eigen.csv"), "not a map\n");

  const auto deep = runProgram({VORLAN4_EXE, "-q", "--recursive", "maps/"}, "", Cp932, root);
  EXPECT_EQ(deep.exitStatus, 0) << deep.err;
  EXPECT_EQ(deep.err, "vorlan4: 4 files: 4 analysed, 0 failed\n");
  EXPECT_TRUE(fs::exists(root / "maps/sub/d.pct"));
  EXPECT_TRUE(fs::exists(root / "maps/sub/deeper/e.pcs"));
  // The order, and what is passed over, with -r.
  const auto shown = runProgram({VORLAN4_EXE, "-r", "maps", "empty"}, "", Cp932, root);
  EXPECT_EQ(linesStartingWith(shown.out, "==> "),
            (std::vector<std::string>{"==> maps/B.STT <==", "==> maps/a.txt <==", "==> maps/sub/d.txt <==",
                                      "==> maps/sub/deeper/e.Stt <==", "==> empty/sub/f.txt <=="}));

  const auto none = runProgram({VORLAN4_EXE, "empty"}, "", Cp932, root);
  EXPECT_EQ(none.exitStatus, 0);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "vorlan4: empty has no map file of its own, but 1 subfolder: -r (--recursive) reads those too\n"
                      "vorlan4: no map file was given, so none was analysed\n");

  writeFileBytes(root / "list", "maps/sub\nmaps/folder.txt\nmaps/a.txt\n");
  const auto listed = runProgram({VORLAN4_EXE, "-q", "--files-from", "list"}, "", Cp932, root);
  EXPECT_EQ(listed.exitStatus, 30);
  EXPECT_EQ(linesStartingWith(listed.err, "vorlan4: severe ("),
            (std::vector<std::string>{"vorlan4: severe (30): open failure, unit 7, file maps/sub",
                                      "vorlan4: severe (30): open failure, unit 7, file maps/folder.txt"}));
  EXPECT_EQ(linesStartingWith(listed.err, "vorlan4: 3 files").size(), 1u) << listed.err;
  fs::remove_all(root);
}

// -0 reads lists of paths ended by NUL bytes, so that a name may hold a
// newline or only blanks before its suffix; an empty entry, or a line of
// blanks in a list of lines, refuses the batch naming the list and the line.
TEST(Batch, ListsOfLinesOrOfNulEndedPathsRefuseAnEmptyEntry) {
  const fs::path root = scratchDirectory("batch-lists");
  for (const char* name : {"new\nline.txt", "  .txt", "a.txt"}) writeFileBytes(root / name, mapFile(10, 10));
  const auto nul = runProgram({VORLAN4_EXE, "-q", "-0", "--files-from", "-"},
                              std::string("new\nline.txt\0  .txt\0a.txt", 25), Cp932, root);
  EXPECT_EQ(nul.exitStatus, 0) << nul.err;
  EXPECT_EQ(nul.err, "vorlan4: 3 files: 3 analysed, 0 failed\n");
  EXPECT_TRUE(fs::exists(root / "new\nline.pct"));
  EXPECT_TRUE(fs::exists(root / "  .pct"));
  fs::remove(root / "a.pct");

  struct Refused {
    bool nul;
    std::string list;
    std::string message;
  };
  const std::vector<Refused> cases = {
      {false, "a.txt\n\na.txt\n", "vorlan4: line 2 of the file list '-' is empty or only blanks: each line must name one path"},
      {false, "a.txt\r\n \t\r\n", "vorlan4: line 2 of the file list '-' is empty or only blanks: each line must name one path"},
      {false, "\n", "vorlan4: line 1 of the file list '-' is empty or only blanks: each line must name one path"},
      {true, std::string("a.txt\0\0", 7), "vorlan4: entry 2 of the file list '-' is empty: each path must be ended by one NUL byte"},
  };
  for (const Refused& c : cases) {
    std::vector<std::string> args = {VORLAN4_EXE, "--files-from", "-"};
    if (c.nul) args.insert(args.begin() + 1, "--null");
    const auto run = runProgram(args, c.list, Cp932, root);
    EXPECT_EQ(run.exitStatus, 2) << c.message;
    EXPECT_EQ(linesStartingWith(run.err, "vorlan4: ").front(), c.message);
  }
  EXPECT_FALSE(fs::exists(root / "a.pct")) << "a refused list analyses nothing";
  fs::remove_all(root);
}

// --update analyses only the files whose score file (and, with --export,
// result files) is missing or older than the data file; the others print
// their header and a line that says so, count in the summary and leave
// their files alone. A newer score file of the other kind does not count.
TEST(Batch, UpdateAnalysesOnlyTheFilesWhoseMadeFilesAreMissingOrOlder) {
  const fs::path root = scratchDirectory("batch-update");
  for (const char* name : {"fresh.txt", "stale.txt", "new.txt", "other.stt", "partly.txt"})
    writeFileBytes(root / name, mapFile(10, 10, static_cast<int>(std::strlen(name))));
  ASSERT_EQ(runProgram({VORLAN4_EXE, "-q", "--export", "fresh.txt", "stale.txt", "partly.txt"}, "", Cp932, root)
                .exitStatus,
            0);
  const auto now = fs::last_write_time(root / "fresh.txt");
  for (const char* name : {"fresh.pct", "fresh.at.eigen.csv", "fresh.at.loadings.csv", "fresh.at.scores.csv",
                           "fresh.at.leads.csv"})
    fs::last_write_time(root / name, now + std::chrono::seconds(10));
  fs::last_write_time(root / "stale.pct", now - std::chrono::seconds(10));
  fs::remove(root / "partly.at.leads.csv");
  writeFileBytes(root / "other.pct", "newer, but the score file of other.txt\r\n");
  fs::last_write_time(root / "other.pct", now + std::chrono::seconds(10));
  const auto before = snapshot(root);

  const std::vector<std::string> files = {"fresh.txt", "stale.txt", "new.txt", "other.stt", "partly.txt"};
  std::vector<std::string> args = {VORLAN4_EXE, "-u", "--export"};
  args.insert(args.end(), files.begin(), files.end());
  const auto batch = runProgram(args, "", Cp932, root);
  EXPECT_EQ(batch.exitStatus, 0) << batch.err;
  EXPECT_EQ(batch.err, "vorlan4: 5 files: 4 analysed, 0 failed, 1 up to date\n");
  EXPECT_EQ(batch.out.substr(0, batch.out.find("==> stale.txt")),
            "==> fresh.txt <==\nfresh.pct and its result files are up to date (not older than fresh.txt)\n");
  EXPECT_EQ(linesStartingWith(batch.out, "==> ").size(), files.size());
  const auto after = snapshot(root);
  EXPECT_EQ(after.at("fresh.pct"), before.at("fresh.pct"));
  EXPECT_EQ(fs::last_write_time(root / "fresh.pct"), now + std::chrono::seconds(10)) << "not touched";
  EXPECT_TRUE(after.count("new.pct") && after.count("other.pcs") && after.count("partly.at.leads.csv"));
  EXPECT_EQ(after.at("other.pct"), before.at("other.pct"));

  // Nothing changed since: every file is up to date, and under -q nothing shows.
  const auto again = runProgram({VORLAN4_EXE, "-q", "-u", "fresh.txt", "stale.txt", "new.txt", "other.stt"}, "",
                                Cp932, root);
  EXPECT_EQ(again.exitStatus, 0);
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(again.err, "vorlan4: 4 files: 0 analysed, 0 failed, 4 up to date\n");
  fs::remove_all(root);
}

// A FIFO, a socket or a device as a data file is a failure of its own, and
// a FIFO in a score file's place is never opened for writing: the batch does
// not wait on either, and goes on.
TEST(Batch, FifosSocketsAndDevicesAreFailuresOfTheirOwnAndNeverHoldTheBatch) {
  const fs::path root = scratchDirectory("batch-fifo");
  ASSERT_EQ(mkfifo((root / "pipe.txt").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", root / "device.stt");
  writeFileBytes(root / "scores.txt", mapFile(10, 10));
  ASSERT_EQ(mkfifo((root / "scores.pct").c_str(), 0644), 0);
  writeFileBytes(root / "good.txt", mapFile(10, 10));
  const auto batch = runProgram({VORLAN4_EXE, "-q", "pipe.txt", "device.stt", "scores.txt", "good.txt"}, "",
                                Cp932, root);
  EXPECT_EQ(batch.exitStatus, 30);
  EXPECT_EQ(batch.err,
            "vorlan4: not a regular file but a FIFO (named pipe)\n"
            "vorlan4: severe (30): open failure, unit 7, file pipe.txt\n"
            "vorlan4: not a regular file but a device\n"
            "vorlan4: severe (30): open failure, unit 7, file device.stt\n"
            "vorlan4: not a regular file but a FIFO (named pipe)\n"
            "vorlan4: severe (30): open failure, unit 8, file scores.pct\n"
            "vorlan4: 4 files: 1 analysed, 3 failed (30: 3)\n");
  EXPECT_TRUE(fs::is_fifo(root / "scores.pct"));
  EXPECT_TRUE(fs::exists(root / "good.pct"));
  fs::remove_all(root);
}

// A folder that refuses writing fails the files whose score files go there,
// and only those (run as an unprivileged user where the test is root, who
// may write anywhere).
TEST(Batch, AFolderThatRefusesWritingFailsItsOwnFilesOnly) {
  const fs::path root = scratchDirectory("batch-readonly");
  fs::create_directories(root / "shut");
  fs::create_directories(root / "open");
  writeFileBytes(root / "shut/a.txt", mapFile(10, 10));
  writeFileBytes(root / "open/b.txt", mapFile(10, 10));
  fs::permissions(root, fs::perms::all);
  fs::permissions(root / "open", fs::perms::all);
  fs::permissions(root / "shut", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
  const bool asRoot = geteuid() == 0;
  if (!asRoot) fs::permissions(root / "shut", fs::perms::owner_write, fs::perm_options::remove);
  const fs::path err = scratchDirectory("batch-readonly-err") / "stderr";
  fs::permissions(err.parent_path(), fs::perms::all);
  // The unprivileged user may not reach the build's folder (a clone under
  // /root): the program runs from a copy beside the maps where it can.
  std::string program = VORLAN4_EXE;
  if (asRoot && std::string(VORLAN4_EMULATOR).empty()) {
    fs::copy_file(VORLAN4_EXE, root / "vorlan4");
    fs::permissions(root / "vorlan4", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
    program = (root / "vorlan4").string();
  }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (chdir(root.c_str()) != 0 || !freopen("/dev/null", "w", stdout) || !freopen(err.c_str(), "w", stderr))
      _exit(126);
    if (asRoot && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(125);
    execl(program.c_str(), program.c_str(), "-q", "shut/a.txt", "open/b.txt", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 127 || WEXITSTATUS(status) == 126) {
    fs::permissions(root / "shut", fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(root);
    GTEST_SKIP() << "the unprivileged user cannot start the emulated program here";
  }
  EXPECT_EQ(WEXITSTATUS(status), 9) << readFileBytes(err);
  EXPECT_EQ(readFileBytes(err), "vorlan4: severe (9): permission to access file denied, unit 8, file shut/a.pct\n"
                                "vorlan4: 2 files: 1 analysed, 1 failed (9: 1)\n");
  EXPECT_TRUE(fs::exists(root / "open/b.pct"));
  EXPECT_FALSE(fs::exists(root / "shut/a.pct"));
  fs::permissions(root / "shut", fs::perms::owner_all, fs::perm_options::add);
  fs::remove_all(root);
  fs::remove_all(err.parent_path());
}

// A data file that is gone when its second reading opens it (strace makes
// that opening, and only it, find no file): the failure of that file alone,
// naming it, after the lines of its first reading; its old score file stays.
TEST(Batch, ADataFileThatVanishesBetweenItsTwoReadingsFailsNamingIt) {
  if (std::string(VORLAN4_EMULATOR) != "") GTEST_SKIP() << "strace would trace the emulator";
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace (Debian's strace) is not installed";
  const fs::path root = scratchDirectory("batch-vanish");
  fs::create_directories(root / "maps");
  writeFileBytes(root / "maps/gone.txt", mapFile(20, 20));
  writeFileBytes(root / "maps/gone.pct", "old score file\r\n");
  writeFileBytes(root / "maps/kept.txt", mapFile(20, 20, 1));
  const auto batch = runProgram({"/usr/bin/strace", "-f", "-o", "/dev/null", "-P", "maps/gone.txt", "-e",
                                 "trace=openat", "-e", "inject=openat:error=ENOENT:when=2", VORLAN4_EXE,
                                 "-j", "1", "maps/gone.txt", "maps/kept.txt"},
                                "",
                                // LeakSanitizer (the clang build's) cannot work under ptrace.
                                {{"VORLAN4_CONSOLE_ENCODING", "cp932"}, {"ASAN_OPTIONS", "detect_leaks=0"}}, root);
  EXPECT_EQ(batch.exitStatus, 29) << batch.err;
  EXPECT_EQ(linesStartingWith(batch.err, "vorlan4: "),
            (std::vector<std::string>{"vorlan4: severe (29): file not found, unit 7, file maps/gone.txt",
                                      "vorlan4: 2 files: 1 analysed, 1 failed (29: 1)"}))
      << batch.err;
  const std::string gone = batch.out.substr(0, batch.out.find("==> maps/kept.txt <=="));
  EXPECT_NE(gone.find(" maps/gone.txt                   \x82\xf0\x93\xc7\x82\xdd\x8d\x9e\x82\xdd\x82\xdc\x82\xb5\x82\xbd\x81\x42"),
            std::string::npos)
      << "the first reading was done";
  EXPECT_EQ(linesStartingWith(gone, " na:").size(), 1u) << gone;
  EXPECT_EQ(readFileBytes(root / "maps/gone.pct"), "old score file\r\n");
  EXPECT_TRUE(fs::exists(root / "maps/kept.pct"));
  EXPECT_FALSE(holdsTemporaryFile(root));
  fs::remove_all(root);
}

// Temporary files that a batch killed outright left behind are named on
// standard error by the next batch that writes to their folder, and kept;
// one modified within the last minute may be another batch's at work.
TEST(Batch, LeftOverTemporaryFilesAreNamedAndKept) {
  const fs::path root = scratchDirectory("batch-leftover");
  fs::create_directories(root / "maps");
  fs::create_directories(root / "other");
  writeFileBytes(root / "maps/a.txt", mapFile(10, 10));
  writeFileBytes(root / "maps/.vorlan4-4242-7.tmp", "half a score file");
  writeFileBytes(root / "other/.vorlan4-4242-8.tmp", "not in a folder written to");
  writeFileBytes(root / "maps/.vorlan4-4243-1.tmp", "being written by a batch beside this one");
  for (const char* old : {"maps/.vorlan4-4242-7.tmp", "other/.vorlan4-4242-8.tmp"})
    fs::last_write_time(root / old, fs::last_write_time(root / old) - std::chrono::minutes(5));
  const auto batch = runProgram({VORLAN4_EXE, "-q", "maps/a.txt"}, "", Cp932, root);
  EXPECT_EQ(batch.exitStatus, 0);
  EXPECT_EQ(batch.err,
            "vorlan4: maps/.vorlan4-4242-7.tmp is a temporary file left over by a batch that was stopped "
            "before it could remove it; remove it once no batch writes to that folder.\n");
  EXPECT_EQ(readFileBytes(root / "maps/.vorlan4-4242-7.tmp"), "half a score file");
  fs::remove_all(root);
}

// What standard error shows when it is a terminal (a pseudo-terminal here).
std::string errorOnTerminal(const std::vector<std::string>& args, const fs::path& folder) {
  int terminal = -1, side = -1;
  if (openpty(&terminal, &side, nullptr, nullptr, nullptr) != 0) return "openpty failed";
  const pid_t child = fork();
  if (child == 0) {
    ::close(terminal);
    if (chdir(folder.c_str()) != 0 || !freopen("/dev/null", "w", stdout)) _exit(126);
    testing_support::useOnlySettings({});
    dup2(side, STDERR_FILENO);
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  ::close(side);
  std::string shown;
  char buffer[4096];
  for (ssize_t got; (got = ::read(terminal, buffer, sizeof buffer)) > 0;)
    shown.append(buffer, static_cast<std::size_t>(got));
  ::close(terminal);
  waitpid(child, nullptr, 0);
  return shown;
}

// On a terminal, a batch of more than one file redraws its progress line in
// place (and takes it away at the end); a single file shows none.
TEST(Batch, AProgressLineOnlyOnATerminalAndOnlyForMoreThanOneFile) {
  const fs::path root = scratchDirectory("batch-progress");
  for (const char* name : {"a.txt", "b.txt"}) writeFileBytes(root / name, mapFile(10, 10));
  const std::string several = errorOnTerminal({VORLAN4_EXE, "a.txt", "b.txt", "c.txt"}, root);
  EXPECT_NE(several.find("\rvorlan4: 0/3 files, 0 failed, --:-- left\x1b[K"), std::string::npos) << several;
  EXPECT_NE(several.find("vorlan4: severe (29): file not found, unit 7, file c.txt"), std::string::npos);
  EXPECT_NE(several.find("\rvorlan4: 3/3 files, 1 failed, 0:00 left\x1b[K"), std::string::npos) << several;
  const std::string summary = "vorlan4: 3 files: 2 analysed, 1 failed (29: 1)\r\n";
  ASSERT_GT(several.size(), summary.size() + 4);
  EXPECT_EQ(several.substr(several.size() - summary.size() - 4), "\r\x1b[K" + summary)
      << "the line is taken away at the end, before the summary";
  const std::string one = errorOnTerminal({VORLAN4_EXE, "a.txt"}, root);
  EXPECT_EQ(one.find("files,"), std::string::npos) << one;
  fs::remove_all(root);
}

// Standard output that refuses the lines (a full device): the failure of the
// console output unit, once, and the batch ends with its number.
TEST(Batch, StandardOutputThatFailsEndsTheBatchWithTheWriteFailure) {
  const fs::path root = scratchDirectory("batch-full");
  for (const char* name : {"a.txt", "b.txt"}) writeFileBytes(root / name, mapFile(10, 10));
  const fs::path err = root / "stderr";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (chdir(root.c_str()) != 0 || !freopen("/dev/full", "w", stdout) || !freopen(err.c_str(), "w", stderr))
      _exit(126);
    testing_support::useOnlySettings({});
    execl(VORLAN4_EXE, VORLAN4_EXE, "-j", "1", "a.txt", "b.txt", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 38);
  EXPECT_EQ(readFileBytes(err), std::string("vorlan4: ") + std::strerror(ENOSPC) +
                                    "\nvorlan4: severe (38): error during write, unit 6, file stdout\n"
                                    "vorlan4: 2 files: 1 analysed, 0 failed, 1 not reported\n");
  fs::remove_all(root);
}

// The program in `folder` with standard output a pipe whose reading end is
// closed before it starts (no reader at all: its first write finds it gone),
// `input` on standard input; its status and standard error.
ProcessResult runIntoClosedPipe(const std::vector<std::string>& args, const fs::path& folder,
                                const std::string& input) {
  const fs::path in = folder / ".stdin", err = folder / ".stderr";
  writeFileBytes(in, input);
  int ends[2];
  if (::pipe(ends) != 0) return {};
  ::close(ends[0]);
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.c_str()) != 0 || dup2(ends[1], STDOUT_FILENO) < 0 || !freopen(in.c_str(), "r", stdin) ||
        !freopen(err.c_str(), "w", stderr))
      _exit(126);
    testing_support::useOnlySettings({});
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  ::close(ends[1]);
  int status = 0;
  waitpid(child, &status, 0);
  ProcessResult result;
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.err = readFileBytes(err);
  fs::remove(in);
  fs::remove(err);
  return result;
}

// A standard output whose reader has gone (`vorlan4 -r archive | head`)
// ends a batch as quietly as find or grep: nothing on standard error, the
// status of SIGPIPE (141), every score file there complete, no temporary
// file, and no file started beyond those done ahead of the printing (a few
// dozen for two jobs, far from all). A check and a table end so too. The dialogue
// keeps its failure 38.
TEST(Batch, AStandardOutputWhoseReaderHasGoneEndsTheBatchQuietly) {
  const std::string data = mapFile(60, 60, 4);
  const std::string expected = interactiveRun(Kind::File, data, "ref", ".txt").scores;
  constexpr int Files = 100;
  const fs::path root = scratchDirectory("batch-closed");
  std::vector<std::string> args = {VORLAN4_EXE, "-j", "2"};
  for (int i = 0; i < Files; ++i) {
    writeFileBytes(root / numbered("m", i, ".txt"), data);
    args.push_back(numbered("m", i, ".txt"));
  }
  const ProcessResult run = runIntoClosedPipe(args, root, "");
  EXPECT_EQ(run.exitStatus, 141);
  EXPECT_EQ(run.err, "");
  EXPECT_FALSE(holdsTemporaryFile(root));
  int written = 0;
  for (int i = 0; i < Files; ++i) {
    const fs::path scores = root / numbered("m", i, ".pct");
    if (!fs::exists(scores)) continue;
    ++written;
    EXPECT_EQ(readFileBytes(scores), expected) << scores;
  }
  EXPECT_GT(written, 0);
  EXPECT_LT(written, Files);

  args.insert(args.begin() + 1, {"--check", "--table", "t.csv"});
  const ProcessResult check = runIntoClosedPipe(args, root, "");
  EXPECT_EQ(check.exitStatus, 141);
  EXPECT_EQ(check.err, "");
  EXPECT_EQ(readFileBytes(root / "t.csv").rfind("path,kind,", 0), 0u);
  fs::remove_all(root);

  const fs::path drive = scratchDirectory("closed-dialogue") / "d";
  fs::create_directories(drive / "data/map");
  writeFileBytes(drive / "data/map/a.txt", data);
  const ProcessResult dialogue = runIntoClosedPipe({VORLAN4_EXE, "--drive", "d=" + drive.string()}, drive, "1\na\n");
  EXPECT_EQ(dialogue.exitStatus, 38);
  EXPECT_EQ(dialogue.err, std::string("vorlan4: ") + std::strerror(EPIPE) +
                              "\nvorlan4: severe (38): error during write, unit 6, file stdout\n"
                              "Image              PC        Routine            Line        Source\n");
  fs::remove_all(drive.parent_path());
}

// A list's entry that is not a map file by its name refuses the whole batch
// (a FILE argument is passed over: see below), and so do a list that cannot
// be read, a refused option and no FILE at all.
TEST(Batch, ANameThatIsNotAMapFileRefusesTheWholeBatchBeforeItStarts) {
  const fs::path root = scratchDirectory("batch-refused");
  writeFileBytes(root / "a.txt", mapFile(5, 5));
  writeFileBytes(root / "list", "a.txt\nb.dat\n");
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{VORLAN4_EXE, "--files-from", "list"},
                                             {VORLAN4_EXE, "a.txt", "--files-from", "nolist"},
                                             {VORLAN4_EXE, "-j", "0", "a.txt"},
                                             {VORLAN4_EXE, "-q"}}) {
    const auto run = runProgram(args, "", Cp932, root);
    EXPECT_EQ(run.exitStatus, 2) << args.back();
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("vorlan4: "), std::string::npos);
  }
  EXPECT_NE(runProgram({VORLAN4_EXE, "--files-from", "list"}, "", Cp932, root).err.find("'b.dat'"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(root / "a.pct"));
  fs::remove_all(root);
}

// A glob that matched more than the maps (`vorlan4 maps/*`, with the score
// and result files of an earlier run among them): each FILE argument that
// is not a map file by its name, or is not there, is named on a line of its
// own and counted in the summary, and the others run; the status is theirs,
// or 2 where no FILE argument names a map file. A list or table knows
// nothing of them.
TEST(Batch, AFileArgumentThatIsNoMapFileIsPassedOverAndTheOthersRun) {
  const fs::path root = scratchDirectory("batch-glob");
  fs::create_directories(root / "maps");
  writeFileBytes(root / "maps/a.txt", mapFile(5, 5));
  writeFileBytes(root / "maps/b.STT", mapFile(6, 6, 1));
  ASSERT_EQ(runProgram({VORLAN4_EXE, "-q", "--export", "maps/a.txt"}, "", Cp932, root).exitStatus, 0);
  writeFileBytes(root / "maps/notes", "what the maps are");
  struct Case {
    std::vector<std::string> files;
    int status;
    std::vector<std::string> lines;  // standard error, with the summary
  };
  const std::string passed = ": passed over, not a map file (.txt or .stt)";
  const std::vector<Case> cases = {
      {{"maps/a.at.eigen.csv", "maps/a.at.leads.csv", "maps/a.at.loadings.csv", "maps/a.at.scores.csv",
        "maps/a.at.shares.csv", "maps/a.pct", "maps/a.txt", "maps/b.STT", "maps/notes"},
       0,
       {"vorlan4: maps/a.at.eigen.csv" + passed, "vorlan4: maps/a.at.leads.csv" + passed,
        "vorlan4: maps/a.at.loadings.csv" + passed, "vorlan4: maps/a.at.scores.csv" + passed,
        "vorlan4: maps/a.at.shares.csv" + passed, "vorlan4: maps/a.pct" + passed, "vorlan4: maps/notes" + passed,
        "vorlan4: 9 files: 2 analysed, 0 failed, 7 passed over"}},
      {{"gone", "maps/a.txt", "nonexistent_dir/", "maps/notes/"},
       0,
       {"vorlan4: gone: no such file or folder", "vorlan4: nonexistent_dir/: no such file or folder",
        "vorlan4: maps/notes/: no such file or folder", "vorlan4: 4 files: 1 analysed, 0 failed, 3 passed over"}},
      {{"maps/a.txt", "maps/missing.txt", "maps/a.pct"},
       29,
       {"vorlan4: maps/a.pct" + passed, "vorlan4: severe (29): file not found, unit 7, file maps/missing.txt",
        "vorlan4: 3 files: 1 analysed, 1 failed (29: 1), 1 passed over"}},
      {{"maps/a.pct", "nonexistent_dir/"},
       2,
       {"vorlan4: maps/a.pct" + passed, "vorlan4: nonexistent_dir/: no such file or folder",
        "vorlan4: no FILE argument names a map file, so none was analysed",
        "Try 'vorlan4 --help' for more information."}},
  };
  for (const Case& c : cases) {
    for (const bool quiet : {false, true}) {
      const fs::path table = root / "t.csv";
      std::vector<std::string> args = {VORLAN4_EXE, "-j", "2", "--table", table.string()};
      if (quiet) args.push_back("-q");
      args.insert(args.end(), c.files.begin(), c.files.end());
      const auto before = snapshot(root / "maps");
      const auto run = runProgram(args, "", Cp932, root);
      EXPECT_EQ(run.exitStatus, c.status) << c.files.front();
      std::istringstream err(run.err);
      std::vector<std::string> shown;
      for (std::string line; std::getline(err, line);) shown.push_back(line);
      EXPECT_EQ(shown, c.lines);
      const auto headers = linesStartingWith(run.out, "==> ");
      std::size_t analysed = 0;
      for (const std::string& file : c.files) analysed += file.find(".txt") != std::string::npos || file.find(".STT") != std::string::npos;
      EXPECT_EQ(headers.size(), quiet ? 0 : analysed);
      if (c.status == 2) {
        EXPECT_EQ(snapshot(root / "maps"), before);
        EXPECT_FALSE(fs::exists(table));
      } else {
        EXPECT_EQ(linesStartingWith(readFileBytes(table), "maps/").size(), analysed);
      }
      fs::remove(table);
    }
  }
  fs::remove_all(root);
}

// A folder argument whose map files lie in its subfolders only: without -r a
// line says that -r reads them (and nothing is analysed, as before); a
// folder with a map file of its own, or with no subfolder, says nothing.
TEST(Batch, AFolderWithSubfoldersOnlySaysThatRecursiveReadsThem) {
  const fs::path root = scratchDirectory("batch-subfolders");
  for (const char* folder : {"archive/1996/p0", "archive/2007 old clinic", "flat/sub", "empty"})
    fs::create_directories(root / folder);
  writeFileBytes(root / "archive/1996/p0/s00.txt", mapFile(5, 5));
  writeFileBytes(root / "archive/2007 old clinic/s01.stt", mapFile(5, 5, 2));
  writeFileBytes(root / "archive/notes", "");
  writeFileBytes(root / "flat/a.txt", mapFile(5, 5, 3));
  const auto tree = runProgram({VORLAN4_EXE, "archive"}, "", Cp932, root);
  EXPECT_EQ(tree.exitStatus, 0);
  EXPECT_EQ(tree.out, "");
  EXPECT_EQ(tree.err,
            "vorlan4: archive has no map file of its own, but 2 subfolders: -r (--recursive) reads those too\n"
            "vorlan4: no map file was given, so none was analysed\n");
  const auto beside = runProgram({VORLAN4_EXE, "-q", "archive/1996", "flat", "empty"}, "", Cp932, root);
  EXPECT_EQ(beside.exitStatus, 0);
  EXPECT_EQ(beside.err, "vorlan4: archive/1996 has no map file of its own, but 1 subfolder: -r (--recursive) reads those too\n");
  EXPECT_TRUE(fs::exists(root / "flat/a.pct"));
  const auto recursive = runProgram({VORLAN4_EXE, "-q", "-r", "archive"}, "", Cp932, root);
  EXPECT_EQ(recursive.exitStatus, 0);
  EXPECT_EQ(recursive.err, "vorlan4: 2 files: 2 analysed, 0 failed\n");
  fs::remove_all(root);
}

}  // namespace
