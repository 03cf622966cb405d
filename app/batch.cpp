// Batch runs. Each file is one run, with the steps and the rules of the
// interactive run, in tables of its own: a worker thread keeps one set of
// tables and one set of names and takes the files one after another, so
// that what a batch holds does not grow with its files. The files are
// started in the order given, on the ordered runner (host/ordered_runner.h);
// each run's output is gathered into one of a ring of slots and printed by
// the main thread in that order, and a worker starts a file only when its
// slot has been printed, so that no more than the ring's outputs are ever
// held.
#include "app/batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <unordered_map>
#include <vector>

#include "driver/map_naming.h"
#include "results/archive_check.h"
#include "results/archive_summary.h"
#include "results/result_files.h"
#include "driver/steps.h"
#include "driver/tables.h"
#include "host/archive_io.h"
#include "host/batch_io.h"
#include "host/ordered_runner.h"
#include "textio/connection.h"
#include "textio/failure_report.h"
#include "textio/program_text.h"
#include "textio/run_end.h"
#include "textio/run_output.h"
#include "textio/units.h"

namespace driver {
namespace {

using textio::MapUnit;
using textio::ScoreUnit;
// A score file's record with its line end (CR LF): every one the same length.
const std::size_t ScoreRecordBytes = scoreRecord(1, 1, 0.0f, 0.0f, 0.0f).size() + 2;
// A temporary file older than this, in seconds, is taken for left over.
constexpr double LeftOverAge = 60;
// The status of a batch whose standard output was closed by its reader, as
// that of a program that SIGPIPE ends (128 + 13), which find and grep are.
constexpr int ClosedOutputStatus = 141;

struct BatchFile {
  std::string path;       // as given
  std::string scorePath;  // beside it (driver/map_naming.h)
  MapKind kind = AtKind;
  // With -o: the length of the part of `path` that is the folder named on
  // the command line (for a FILE, its own folder), and whether the score
  // file's folder under DIR may have to be made.
  std::size_t folderLength = std::string::npos;
  bool makeOutputFolder = false;
  bool listed = false;  // an entry of a --files-from list: its path is kept below DIR
  // The length of the part of `scorePath` that is its outputs' root, the
  // folder below which they must stay: DIR of -o, else the folder named on
  // the command line, else the data file's own folder.
  std::size_t rootLength = 0;
  // A subfolder that -r could not enter, with the system's reason: it fails
  // as one entry (rare: held apart, so that a list of files costs no more).
  std::unique_ptr<const std::string> unreadableFolder;
  // Where the file, or its score file, is that of an earlier file: the
  // earlier file's index, else -1.
  int sameFileAs = -1;
  int sameScoreFileAs = -1;
  // With --update: its score file (and the result files asked for) are no
  // older than it, so it is not analysed again. The times of the file and
  // of its score file, as markSameFiles found them (-1: none).
  bool upToDate = false;
  long long time = -1;
  long long scoreTime = -1;
};

// The map files of a folder, in name order, appended to `paths`; with
// `recursive` those of its subfolders too, each where its name comes. Other
// files are passed over: score and result files lie beside the maps. A
// subfolder that cannot be read (its path too long, no permission) takes
// its place as one entry that fails, with the system's reason in
// `unreadable` by its index, and the rest goes on.
bool addFolder(const std::string& folder, bool recursive, std::vector<std::string>& paths,
               std::map<std::size_t, std::string>& unreadable, std::string* problem = nullptr) {
  std::vector<textio::FolderEntry> entries;
  if (!textio::listFolder(folder, entries, problem)) return false;
  std::sort(entries.begin(), entries.end(),
            [](const textio::FolderEntry& a, const textio::FolderEntry& b) { return a.name < b.name; });
  for (const textio::FolderEntry& entry : entries) {
    const std::string path = textio::pathInFolder(folder, entry.name);
    std::string why;
    if (entry.folder) {
      if (recursive && !addFolder(path, recursive, paths, unreadable, &why)) {
        unreadable[paths.size()] = why.empty() ? std::string("cannot be read") : why;
        paths.push_back(path);
      }
    } else if (kindOfMapName(entry.name) != 0) {
      paths.push_back(path);
    }
  }
  return true;
}

// A FILE argument whose name is not that of a map file (a glob that also
// matched the result files beside the maps): passed over, with a line that
// names it, as is one that is not there at all.
void passOver(const std::string& path, std::vector<std::string>& notes) {
  notes.push_back("vorlan4: " + path +
                  (textio::nothingAt(path) ? ": no such file or folder" : ": passed over, not a map file (.txt or .stt)"));
}

// A folder argument that gave no map file, without -r: where it has
// subfolders, a line says that -r reads them.
void hintAtSubfolders(const std::string& folder, std::vector<std::string>& notes) {
  std::vector<textio::FolderEntry> entries;
  if (!textio::listFolder(folder, entries)) return;
  const auto subfolders = std::count_if(entries.begin(), entries.end(), [](const auto& entry) { return entry.folder; });
  if (subfolders > 0)
    notes.push_back("vorlan4: " + folder + " has no map file of its own, but " + std::to_string(subfolders) +
                    (subfolders == 1 ? " subfolder" : " subfolders") + ": -r (--recursive) reads those too");
}

// With -o, a list's entry that goes up a folder ('..') would have no place
// below DIR: the batch is refused, naming it.
bool listedPathsStayBelow(const CommandLine& line, const std::string& list, const std::vector<std::string>& paths,
                          std::size_t first, std::string& problem) {
  if (line.outputDir.empty()) return true;
  for (std::size_t i = first; i < paths.size(); ++i) {
    if (!textio::goesUp(paths[i])) continue;
    problem = std::string(line.nullSeparated ? "entry " : "line ") + std::to_string(i - first + 1) +
              " of the file list '" + list + "' names '" + paths[i] +
              "', which goes up a folder ('..'): with -o, a listed path is kept below the output folder '" +
              line.outputDir + "' and may not hold '..'";
    return false;
  }
  return true;
}

std::string notMapFile(const std::string& path) {
  return "'" + path + "' is not a map file: its name must end in .txt (AT) or .stt (STT)";
}

// The file of a batch at `path`, its kind from its name; a folder in a list
// (a name that is not a map file's) is a file that cannot be read, AT, and
// fails alone.
BatchFile batchFile(std::string path, std::size_t folderLength, bool listed) {
  BatchFile file;
  const std::int32_t kind = kindOfMapName(path);
  file.kind = kind != 0 ? static_cast<MapKind>(kind) : AtKind;
  file.scorePath = scoreFilePath(path, file.kind);
  file.folderLength = folderLength;
  file.listed = listed;
  file.rootLength = folderLength != std::string::npos ? folderLength : textio::folderOf(path).size();
  file.path = std::move(path);
  return file;
}

bool collectFiles(const CommandLine& line, std::vector<BatchFile>& files, std::string& problem,
                  std::vector<std::string>& notes, int& passedOver) {
  std::vector<std::string> paths;
  std::vector<bool> fromList;  // for each path: from a list or a folder, not a FILE argument
  std::vector<std::size_t> folderLengths;  // for each path: that of its named folder, else npos
  std::map<std::size_t, std::string> unreadable;  // the subfolders that cannot be read, by index
  for (const CommandLine::FileSource& source : line.files) {
    if (!source.isList) {
      if (textio::isFolder(source.path)) {
        const std::size_t before = paths.size();
        if (!addFolder(source.path, line.recursive, paths, unreadable)) {
          problem = "cannot read the folder '" + source.path + "'";
          return false;
        }
        if (!line.recursive && paths.size() == before) hintAtSubfolders(source.path, notes);
        fromList.resize(paths.size(), true);
        folderLengths.resize(paths.size(), textio::pathInFolder(source.path, "").size());
        continue;
      }
      if (kindOfMapName(source.path) == 0) {
        passOver(source.path, notes);
        ++passedOver;
        continue;
      }
      paths.push_back(source.path);
      fromList.push_back(false);
      folderLengths.push_back(std::string::npos);
      continue;
    }
    std::string why;
    std::size_t emptyEntry = 0;
    const std::size_t first = paths.size();
    if (!textio::readPathList(source.path, line.nullSeparated, paths, why, emptyEntry)) {
      if (emptyEntry == 0)
        problem = "cannot read the file list '" + source.path + "': " + why;
      else if (line.nullSeparated)
        problem = "entry " + std::to_string(emptyEntry) + " of the file list '" + source.path +
                  "' is empty: each path must be ended by one NUL byte";
      else
        problem = "line " + std::to_string(emptyEntry) + " of the file list '" + source.path +
                  "' is empty or only blanks: each line must name one path";
      return false;
    }
    if (!listedPathsStayBelow(line, source.path, paths, first, problem)) return false;
    fromList.resize(paths.size(), true);
    folderLengths.resize(paths.size(), std::string::npos);
  }
  files.reserve(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const auto folder = unreadable.find(i);
    const bool mapName = kindOfMapName(paths[i]) != 0;
    if (!mapName && folder == unreadable.end() && !(fromList[i] && textio::isFolder(paths[i]))) {
      problem = notMapFile(paths[i]);
      return false;
    }
    files.push_back(batchFile(std::move(paths[i]), folderLengths[i], fromList[i] && folderLengths[i] == std::string::npos));
    if (folder != unreadable.end()) files.back().unreadableFolder = std::make_unique<const std::string>(folder->second);
  }
  return true;
}

// Two arguments that name one data file (by another spelling, a link), or
// two data files whose score files would be one: the later one is refused,
// as no file is connected twice at once. The keys are kept as their hashes,
// so that a list of a million paths does not hold a million keys as well;
// two files whose keys hash alike are told apart by their keys themselves,
// the earlier one's looked up again.
void markSameFiles(std::vector<BatchFile>& files) {
  std::unordered_multimap<std::size_t, int> dataFiles, scoreFiles;
  std::string key, earlierKey;
  const std::hash<std::string> hash;
  // The earlier file of `seen` whose key is `key`, else -1; where there is
  // none, the file `index` is noted under it.
  auto earlier = [&](std::unordered_multimap<std::size_t, int>& seen, int index, auto sameKey) {
    const std::size_t hashed = hash(key);
    for (auto [at, end] = seen.equal_range(hashed); at != end; ++at)
      if (sameKey(files[static_cast<std::size_t>(at->second)]) && earlierKey == key) return at->second;
    seen.emplace(hashed, index);
    return -1;
  };
  for (int i = 0; i < static_cast<int>(files.size()); ++i) {
    BatchFile& file = files[static_cast<std::size_t>(i)];
    if (textio::existingFileKey(file.path, key, &file.time))
      file.sameFileAs = earlier(dataFiles, i, [&](const BatchFile& other) {
        return textio::existingFileKey(other.path, earlierKey);
      });
    if (file.sameFileAs < 0 && textio::fileNameKey(file.scorePath, key, &file.scoreTime))
      file.sameScoreFileAs = earlier(scoreFiles, i, [&](const BatchFile& other) {
        return textio::fileNameKey(other.scorePath, earlierKey);
      });
  }
}

// With --update, the files whose score file (and the result files asked
// for) are no older than the data file: found before any file is analysed,
// from the times that markSameFiles saw, so that they cost a batch nothing
// but that look.
void markUpToDate(std::vector<BatchFile>& files, const ResultRequest& results) {
  for (BatchFile& file : files) {
    if (file.sameFileAs >= 0 || file.sameScoreFileAs >= 0) continue;
    // A score file cut short (by a full disk, a copy that stopped) is not
    // up to date, however new it is.
    file.upToDate = file.time >= 0 && file.scoreTime >= file.time &&
                    textio::holdsWholeRecords(file.scorePath, ScoreRecordBytes, "\t\r\n") &&
                    textio::madeFilesNoOlder(file.time, resultFilePaths(file.scorePath, file.kind, results));
  }
}

// The output of a file that --update passes over.
textio::RunOutput upToDateOutput(const BatchFile& file, const ResultRequest& results) {
  textio::RunOutput output;
  output.lines = textio::hostTextForProgram(file.scorePath) +
                 (results.csvFiles || results.pictures ? " and its result files are" : " is") +
                 " up to date (not older than " + textio::hostTextForProgram(file.path) + ")\n";
  return output;
}

// One file's run, in the worker's tables and names, with the result files
// asked for; returns its exit status and sets the number of its failure.
// With `check`, the file is checked instead (nothing is written).
// With `write` false, nothing is written either: the file is analysed up to
// its second reading, as for a score file.
int analyse(RunTables& t, HostFileNames& names, const std::vector<BatchFile>& files, int index,
            const ResultRequest& results, int& failureNumber, CheckOutcome* check, bool write = true) {
  failureNumber = 0;
  const BatchFile& file = files[static_cast<std::size_t>(index)];
  names.inputPath = file.path;
  names.outputPath = file.scorePath;
  names.inputName = textio::hostTextForProgram(file.path);
  names.outputName = textio::hostTextForProgram(file.scorePath);
  clearTables(t);
  t.HostFiles = &names;
  t.DataKind = file.kind;
  try {
    if (file.unreadableFolder)
      textio::FailureReport(30, MapUnit, names.inputName, 0,
                            "vorlan4: " + names.inputName + " is a folder that cannot be read (" +
                                *file.unreadableFolder + "), so none of its map files is analysed");
    if (file.sameFileAs >= 0) {
      const std::string earlier =
          textio::hostTextForProgram(files[static_cast<std::size_t>(file.sameFileAs)].path);
      textio::FailureReport(30, MapUnit, names.inputName, 0,
                            "vorlan4: " + names.inputName + " is the file " + earlier +
                                ", named before it");
    }
    if (file.sameScoreFileAs >= 0) {
      const std::string earlier =
          textio::hostTextForProgram(files[static_cast<std::size_t>(file.sameScoreFileAs)].path);
      textio::FailureReport(30, ScoreUnit, names.outputName, 0,
                            "vorlan4: " + names.outputName + " is also the score file of " +
                                earlier + ", named before it");
    }
    if (check != nullptr) {
      *check = checkMapFile(t, results);
    } else if (!write) {
      analyseMapData(t);
      readMapFile(t, false);
    } else {
      // The score file and the result files are put in place together,
      // once all are complete, below the outputs' root.
      textio::beginOutputs(file.scorePath.substr(0, file.rootLength), false, file.makeOutputFolder);
      analyseMapFile(t);
      writeResultFiles(t, results);
      textio::commitOutputs();
    }
    textio::endRun();
  } catch (const textio::RunEnded& end) {
    failureNumber = end.failure.number;
    return end.exitStatus;
  } catch (const std::bad_alloc&) {
    // Memory exhausted: this file fails, the batch goes on.
    try {
      textio::FailureReportMessage(41, "insufficient virtual memory");
    } catch (const textio::RunEnded& end) {
      failureNumber = end.failure.number;
      return end.exitStatus;
    } catch (...) {
    }
    textio::releaseAllFiles();
    failureNumber = 41;
    return 41;
  }
}

// "1:05", "12:00:00"
std::string duration(double seconds) {
  const long s = static_cast<long>(seconds + 0.5);
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

class Progress {
 public:
  Progress(int total) : total_(total), shown_(total > 1 && textio::progressLineShown()) {}

  // Redraws the line at most ten times a second, unless `now`.
  void draw(int done, int failed, bool now = false) {
    if (!shown_) return;
    const auto time = std::chrono::steady_clock::now();
    if (!now && drawn_ && time - lastDrawn_ < std::chrono::milliseconds(100)) return;
    const double elapsed = std::chrono::duration<double>(time - start_).count();
    std::string line = "vorlan4: " + std::to_string(done) + "/" + std::to_string(total_) +
                       " files, " + std::to_string(failed) + " failed, ";
    line += done > 0 ? duration(elapsed / done * (total_ - done)) + " left" : "--:-- left";
    textio::drawProgress(line);
    drawn_ = true;
    lastDrawn_ = time;
  }
  // Takes the line away before other output, and at the end.
  void clear() {
    if (!shown_ || !drawn_) return;
    textio::drawProgress("");
    drawn_ = false;
  }

 private:
  int total_;
  bool shown_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point lastDrawn_;
};

struct Slot {
  textio::RunOutput output;
  int status = 0;
  int failureNumber = 0;
  CheckOutcome check;    // with --check
  std::string summaryRow;  // with --table: the file's row of the archive summary
};

// What became of the files of a batch, for its summary line.
struct Tally {
  int files = 0;
  int analysed = 0;
  int upToDate = 0;
  int passedOver = 0;  // FILE arguments that name no map file, not among `files`
  bool checked = false;  // --check: of the files analysed, those the same, different, without a score file
  int same = 0, differ = 0, noScoreFile = 0;
  std::map<int, int> failures;  // failure number: files
  bool outputLost = false;      // standard output failed: the rest were not printed
  bool outputClosed = false;    // its reader closed it: the batch ends without a word
  int failed() const {
    int count = 0;
    for (const auto& failure : failures) count += failure.second;
    return count;
  }
};

// "vorlan4: 600 files: 596 analysed, 4 failed (102: 4)", then the files up
// to date and those not started, where there are any; a check tells what
// it found of the files analysed: "596 analysed (590 same, 5 differ, 1
// without a score file)"; FILE arguments that name no map file are
// counted among the files, as passed over.
std::string summaryLine(const Tally& tally) {
  if (tally.files == 0) return "vorlan4: no map file was given, so none was analysed";
  std::string line = "vorlan4: " + std::to_string(tally.files + tally.passedOver) + " files: " +
                     std::to_string(tally.analysed) + " analysed, ";
  if (tally.checked)
    line.insert(line.size() - 2, " (" + std::to_string(tally.same) + " same, " + std::to_string(tally.differ) +
                                     " differ, " + std::to_string(tally.noScoreFile) + " without a score file)");
  line += std::to_string(tally.failed()) + " failed";
  if (!tally.failures.empty()) {
    const char* separator = " (";
    for (const auto& [number, count] : tally.failures) {
      line.append(separator).append(std::to_string(number)).append(": ").append(std::to_string(count));
      separator = ", ";
    }
    line += ')';
  }
  if (tally.upToDate > 0) line += ", " + std::to_string(tally.upToDate) + " up to date";
  if (tally.passedOver > 0) line += ", " + std::to_string(tally.passedOver) + " passed over";
  const int notStarted = tally.files - tally.analysed - tally.failed() - tally.upToDate;
  if (notStarted > 0)
    line += ", " + std::to_string(notStarted) + (tally.outputLost ? " not reported" : " not started");
  return line;
}

// What a check and an archive summary (--table) add to a batch: the
// summary being written, and whether the files are checked.
struct ArchiveWork {
  bool check = false;
  textio::SummaryFile* summary = nullptr;
};

// The summary's row for the file of a slot, from the worker's tables;
// with `checked`, what the check found.
void formSummaryRow(Slot& slot, int failureNumber, const BatchFile& file, const RunTables& t, bool checked) {
  slot.summaryRow.clear();
  appendSummaryRow(slot.summaryRow, file.path, file.kind, failureNumber, slot.output.failure.message, t);
  if (checked) appendCheckField(slot.summaryRow, failureNumber == 0 ? &slot.check : nullptr);
}

// A slot's verdict counted.
void countChecked(const Slot& slot, Tally& tally) {
  if (slot.status != 0) return;
  switch (slot.check.verdict) {
    case CheckOutcome::Verdict::Same: ++tally.same; break;
    case CheckOutcome::Verdict::Differs: ++tally.differ; break;
    case CheckOutcome::Verdict::NoScoreFile: ++tally.noScoreFile; break;
  }
}

// A slot's check line printed, "PATH: same"; 0 or the errno of a standard
// output that refused it.
int printChecked(const Slot& slot, const BatchFile& file, bool quiet) {
  const std::string line = slot.status == 0 ? file.path + ": " + slot.check.text : std::string();
  return textio::printCheckLine(line, slot.output, quiet);
}

// A standard output that its reader closed (`vorlan4 -r archive | head`)
// ends the batch as quietly as find or grep ends: no report for it and no
// summary, the status that of SIGPIPE; the files under way are finished.
bool noteClosedOutput(int error, Tally& tally) {
  tally.outputClosed = textio::outputReaderHasGone(error);
  return tally.outputClosed;
}

int runFiles(const std::vector<BatchFile>& files, int jobs, bool quiet, const ResultRequest& results,
             const ArchiveWork& archive, Tally& tally) {
  const int total = static_cast<int>(files.size());
  tally.files = total;
  if (total == 0) return 0;
  if (jobs > total) jobs = total;
  // The files the workers analyse, in order; those that --update passes
  // over are the main thread's.
  std::vector<int> analysed;
  for (int index = 0; index < total; ++index)
    if (!files[static_cast<std::size_t>(index)].upToDate) analysed.push_back(index);
  // Sixteen files a job may be done ahead of the printing, so that the
  // workers go on while a busy machine keeps the main thread waiting.
  const int ring = jobs * 16 < 32 ? 32 : jobs * 16;
  std::vector<Slot> slots(static_cast<std::size_t>(ring));
  // Each worker keeps one set of tables and names for all its files.
  const auto worker = [&]() -> textio::OrderedRunner::Work {
    const std::shared_ptr<RunTables> tables = std::make_unique<RunTables>();
    const auto names = std::make_shared<HostFileNames>();
    return [&, tables, names](int item, int slotIndex) {
      const int index = analysed[static_cast<std::size_t>(item)];
      const BatchFile& file = files[static_cast<std::size_t>(index)];
      Slot& slot = slots[static_cast<std::size_t>(slotIndex)];
      slot.output.clear();
      slot.output.fileName = textio::hostTextForProgram(file.path);
      textio::gatherRunOutput(&slot.output);
      slot.status = analyse(*tables, *names, files, index, results, slot.failureNumber,
                            archive.check ? &slot.check : nullptr);
      textio::gatherRunOutput(nullptr);
      if (archive.summary != nullptr)
        formSummaryRow(slot, slot.status == 0 ? 0 : slot.failureNumber, file, *tables, archive.check);
    };
  };
  // An interrupt starts no further file; those under way are printed.
  textio::OrderedRunner runner(static_cast<int>(analysed.size()), jobs, ring, worker,
                               [] { return textio::interruptionStatus() != 0; });
  // Threads the system refused: fewer jobs, said on a line.
  if (const int wanted = std::min(jobs, static_cast<int>(analysed.size())); runner.workersStarted() < wanted)
    textio::printErrorLine("vorlan4: " + std::to_string(runner.workersStarted()) + " of the " +
                           std::to_string(wanted) + " jobs could be started (" + runner.shortOf() + "); " +
                           (runner.workersStarted() == 0 ? "the files are analysed one after another."
                                                         : "the files are shared among them."));

  Progress progress(total);
  int status = 0;
  int failed = 0;
  progress.draw(0, 0, true);
  for (int index = 0; index < total; ++index) {
    const BatchFile& file = files[static_cast<std::size_t>(index)];
    // A file that --update passes over has an output of its own, made here.
    Slot* slot = nullptr;
    textio::RunOutput passedOver;
    const textio::RunOutput* output = &passedOver;
    if (file.upToDate) {
      ++tally.upToDate;
      if (!quiet) passedOver = upToDateOutput(file, results);
    } else {
      // The file is the runner's next; one that was never started when the
      // batch was interrupted ends it.
      if (runner.waitForNext() != textio::OrderedRunner::Wait::Ready) break;
      slot = &slots[static_cast<std::size_t>(runner.slotOfNext())];
      if (slot->status != 0) {
        ++failed;
        ++tally.failures[slot->failureNumber];
        if (status == 0) status = slot->status;
      } else {
        ++tally.analysed;
      }
      output = &slot->output;
    }
    // A check and a summary refuse --update: every file has its slot.
    if (slot != nullptr && archive.check) countChecked(*slot, tally);
    if (slot != nullptr && archive.summary != nullptr) archive.summary->append(slot->summaryRow);
    if (!quiet || !output->report.empty()) {
      progress.clear();
      if (int error = slot != nullptr && archive.check ? printChecked(*slot, file, quiet)
                                                       : textio::printRunOutput(file.path, *output, quiet)) {
        // Standard output is gone: no more files, and the failure of the
        // console output unit, unless its reader has closed it.
        if (!noteClosedOutput(error, tally)) {
          textio::reportOutputFailure(error);
          if (status == 0) status = 38;
        }
        tally.outputLost = true;
        break;
      }
    }
    if (slot != nullptr) runner.releaseNext();
    progress.draw(index + 1, failed, index + 1 == total);
  }
  runner.finish();
  progress.clear();
  if (const int interrupted = textio::interruptionStatus()) return interrupted;
  return status;
}

// Temporary files that an earlier batch left in the folders this one writes
// to (it was killed, or the power went): each is named on standard error.
// None is removed, as another batch, on another host, may be writing it; one
// modified in the last minute is not named either, as a batch writes its
// temporary file whole and renames it within a moment, so that batches run
// side by side over one folder do not name each other's.
std::vector<std::string> leftOverTemporaryFiles(const std::vector<BatchFile>& files) {
  std::vector<std::string> lines;
  std::set<std::string> folders;
  for (const BatchFile& file : files) folders.insert(textio::folderOf(file.scorePath));
  std::vector<textio::FolderEntry> entries;
  std::vector<std::string> found;
  for (const std::string& folder : folders) {
    if (!textio::listFolder(folder, entries)) continue;
    found.clear();
    for (const textio::FolderEntry& entry : entries)
      if (!entry.folder && textio::isTemporaryFileName(entry.name) &&
          textio::modifiedLongerAgoThan(textio::pathInFolder(folder, entry.name), LeftOverAge))
        found.push_back(entry.name);
    std::sort(found.begin(), found.end());
    for (const std::string& name : found)
      lines.push_back("vorlan4: " + textio::pathInFolder(folder, name) +
                      " is a temporary file left over by a batch that was stopped before it "
                      "could remove it; remove it once no batch writes to that folder.");
  }
  return lines;
}

void nameLeftOverTemporaryFiles(const std::vector<BatchFile>& files) {
  for (const std::string& line : leftOverTemporaryFiles(files)) textio::printErrorLine(line);
}

// The end of a batch for a check and a summary: the summary put in place,
// and the status: an interrupt's, else a failure's (also the summary's),
// else with --check 1 where any file differs or has no score file.
int finishArchiveWork(const CommandLine& line, const ArchiveWork& archive, const Tally& tally, int status) {
  if (archive.summary != nullptr) {
    std::string why;
    if (!archive.summary->finish(why)) {
      textio::printErrorLine("vorlan4: cannot write the table '" + line.summaryTable + "': " + why + ".");
      if (status == 0) status = 38;
    }
  }
  if (archive.check && status == 0 && tally.differ + tally.noScoreFile > 0) status = 1;
  return status;
}

// -o DIR: each score file under DIR at the data file's path from the folder
// named on the command line (a FILE: its name; a list's entry: its whole
// path, an absolute one without its leading separator). Refused before
// anything runs where DIR lies in one of those folders (a list's entry: its
// own folder), or cannot be made (with --check: does not exist).
void placeOutput(BatchFile& file, const std::string& dir) {
  if (file.folderLength == std::string::npos) file.folderLength = textio::folderOf(file.path).size();
  const std::string rest =
      file.scorePath.substr(file.listed ? textio::leadingRootLength(file.path) : file.folderLength);
  file.makeOutputFolder = !textio::folderOf(rest).empty();
  file.scorePath = textio::pathInFolder(dir, rest);
  file.rootLength = dir.size();
}

bool placeOutputs(const std::string& dir, bool check, std::vector<BatchFile>& files, std::string& problem) {
  std::string checked;  // the last folder found to lie outside DIR
  for (BatchFile& file : files) {
    if (file.folderLength == std::string::npos) file.folderLength = textio::folderOf(file.path).size();
    const std::string folder = file.path.substr(0, file.folderLength);
    if (folder != checked) {
      if (textio::folderIsWithin(dir, folder.empty() ? std::string(".") : folder)) {
        problem = "the output folder '" + dir + "' lies in '" + (folder.empty() ? "." : folder) +
                  "', which holds '" + file.path + "': choose one outside the map files' folders.";
        return false;
      }
      checked = folder;
    }
    placeOutput(file, dir);
  }
  if (check && !textio::isFolder(dir)) {
    problem = "the folder '" + dir + "' to compare with does not exist.";
    return false;
  }
  return true;
}

// -o DIR made where it is missing, once nothing refuses the batch.
bool makeOutputDir(const std::string& dir, std::string& problem) {
  std::string why;
  if (textio::makeOutputFolders(dir, why) != 0) {
    problem = "cannot make the output folder '" + dir + "': " + why + ".";
    return false;
  }
  return true;
}

// The table may be none of the files the batch reads or writes: no map file
// (nor a name of one), no list, no score or result file of the run; else it
// would replace what it describes. Refused before anything runs.
bool tableStandsApart(const CommandLine& line, const std::vector<BatchFile>& files, std::string& problem) {
  const std::string& table = line.summaryTable;
  if (kindOfMapName(table) != 0) {
    problem = "the table '" + table + "' has the name of a map file (.txt or .stt): choose another name.";
    return false;
  }
  std::string tableKey, key;
  if (!textio::fileNameKey(table, tableKey)) return true;  // its folder is missing: the opening says so
  auto same = [&](const std::string& path, const char* what) {
    if (!textio::fileNameKey(path, key) || key != tableKey) return false;
    problem = "the table '" + table + "' is " + what + " '" + path + "' of this batch: choose another name.";
    return true;
  };
  for (const CommandLine::FileSource& source : line.files)
    if (source.isList && source.path != "-" && same(source.path, "the file list")) return false;
  for (const BatchFile& file : files) {
    if (same(file.path, "the map file") || same(file.scorePath, "the score file")) return false;
    for (const std::string& made : resultFilePaths(file.scorePath, file.kind, line.results))
      if (same(made, "the result file")) return false;
  }
  return true;
}

}  // namespace

int runBatch(const CommandLine& line, std::string& problem) {
  std::vector<BatchFile> files;
  std::vector<std::string> notes;  // FILE arguments passed over, folders that -r would read
  int passedOver = 0;
  if (!collectFiles(line, files, problem, notes, passedOver)) return 2;
  if (files.empty() && passedOver > 0) {
    for (const std::string& note : notes) textio::printErrorLine(note);
    problem = "no FILE argument names a map file, so none was analysed";
    return 2;
  }
  if (!line.outputDir.empty() && !placeOutputs(line.outputDir, line.check, files, problem)) return 2;
  if (!line.summaryTable.empty() && !tableStandsApart(line, files, problem)) return 2;
  ArchiveWork archive;
  archive.check = line.check;
  textio::SummaryFile summary;  // removed again where the batch is refused below
  if (!line.summaryTable.empty()) {
    std::string why;
    if (!summary.open(line.summaryTable, why)) {
      problem = "cannot write the table '" + line.summaryTable + "': " + why + ".";
      return 2;
    }
    summary.append(summaryHeader(line.check));
    archive.summary = &summary;
  }
  if (!line.outputDir.empty() && !line.check && !makeOutputDir(line.outputDir, problem)) return 2;
  for (const std::string& note : notes) textio::printErrorLine(note);
  textio::noteInterruptions();
  markSameFiles(files);
  nameLeftOverTemporaryFiles(files);
  const int jobs = line.jobs > 0 ? line.jobs : textio::usableProcessors();
  ResultRequest results = line.results;
  results.pictureRuns = jobs;  // as many runs as draw at once
  Tally tally;
  tally.checked = line.check;
  tally.passedOver = passedOver;
  if (line.update) markUpToDate(files, results);
  if (results.pictures && jobs > 1) startPictureHelpers(jobs);
  int status = runFiles(files, jobs, line.quiet, results, archive, tally);
  status = finishArchiveWork(line, archive, tally, status);
  // The names put in place reach the disk before the batch says it is done.
  if (std::string why; !textio::syncWrittenFolders(why)) {
    textio::printErrorLine("vorlan4: " + why + ".");
    if (status == 0) status = 38;
  }
  if (tally.outputClosed) return textio::interruptionStatus() != 0 ? status : ClosedOutputStatus;
  // A batch of one file is told by its own lines.
  if (tally.files + tally.passedOver != 1) textio::printSummary(summaryLine(tally));
  return status;
}

bool collectListedFiles(const CommandLine& line, std::vector<std::string>& paths, std::vector<ListedFile>& files,
                        std::vector<std::string>& notes, int& passedOver, std::string& problem) {
  std::vector<BatchFile> found;
  passedOver = 0;
  if (!collectFiles(line, found, problem, notes, passedOver)) return false;
  paths.clear();
  files.assign(found.size(), ListedFile());
  paths.reserve(found.size());
  for (std::size_t i = 0; i < found.size(); ++i) {
    files[i].folderLength = found[i].folderLength;
    files[i].listed = found[i].listed;
    paths.push_back(std::move(found[i].path));
  }
  return true;
}

bool planList(const std::vector<std::string>& paths, std::vector<ListedFile>& listed, const std::string& outputDir,
              bool update, const ResultRequest& results, std::vector<std::string>* leftOver, std::string& problem) {
  std::vector<BatchFile> files;
  files.reserve(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const bool mapName = kindOfMapName(paths[i]) != 0;
    if (!mapName && !textio::isFolder(paths[i])) {
      problem = notMapFile(paths[i]);
      return false;
    }
    // With -o, a listed path is kept below DIR.
    if (!outputDir.empty() && listed[i].listed && textio::goesUp(paths[i])) {
      problem = "'" + paths[i] + "' goes up a folder ('..'): with -o, a listed path is kept below the output folder '" +
                outputDir + "' and may not hold '..'";
      return false;
    }
    files.push_back(batchFile(paths[i], listed[i].folderLength, listed[i].listed));
  }
  if (!outputDir.empty() && (!placeOutputs(outputDir, false, files, problem) || !makeOutputDir(outputDir, problem)))
    return false;
  markSameFiles(files);
  if (leftOver != nullptr) *leftOver = leftOverTemporaryFiles(files);
  if (update) markUpToDate(files, results);
  for (std::size_t i = 0; i < files.size(); ++i) {
    listed[i].listedFolder = kindOfMapName(files[i].path) == 0;
    listed[i].sameFileAs = files[i].sameFileAs;
    listed[i].sameScoreFileAs = files[i].sameScoreFileAs;
    listed[i].upToDate = files[i].upToDate;
  }
  return true;
}

int runListPart(const std::vector<std::string>& paths, const std::vector<ListedFile>& listed, int count,
                const std::string& outputDir, const ResultRequest& results, bool write, int jobs,
                std::vector<ListedOutcome>& outcomes, const std::function<bool()>& stopRequested) {
  std::vector<BatchFile> files;
  files.reserve(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    BatchFile file = batchFile(paths[i], listed[i].folderLength, listed[i].listed);
    if (!outputDir.empty()) placeOutput(file, outputDir);
    file.sameFileAs = listed[i].sameFileAs;
    file.sameScoreFileAs = listed[i].sameScoreFileAs;
    file.upToDate = listed[i].upToDate;
    files.push_back(std::move(file));
  }
  outcomes.assign(static_cast<std::size_t>(count), ListedOutcome());
  std::atomic<bool> outOfMemory{false};
  // The files are taken in order on the batch's runner, each outcome in
  // its place: once the runner has stopped, those done are the first ones.
  const auto worker = [&]() -> textio::OrderedRunner::Work {
    struct Own {
      std::unique_ptr<RunTables> tables;
      HostFileNames names;
      textio::RunOutput output;
    };
    const auto own = std::make_shared<Own>();
    return [&, own](int index, int) {
      const BatchFile& file = files[static_cast<std::size_t>(index)];
      ListedOutcome& outcome = outcomes[static_cast<std::size_t>(index)];
      if (file.upToDate) {
        outcome.upToDate = true;
        outcome.report = upToDateOutput(file, results).lines;
        return;
      }
      try {
        if (!own->tables) own->tables = std::make_unique<RunTables>();
        textio::RunOutput& output = own->output;
        output.clear();
        output.fileName = textio::hostTextForProgram(file.path);
        textio::gatherRunOutput(&output);
        int failureNumber = 0;
        outcome.status = analyse(*own->tables, own->names, files, index, results, failureNumber, nullptr, write);
        textio::gatherRunOutput(nullptr);
        outcome.failureNumber = outcome.status == 0 ? 0 : failureNumber;
        outcome.message = output.failure.message;
        outcome.report = std::move(output.report);
        if (outcome.failureNumber == 0) outcome.figures = summaryFigures(*own->tables);
        appendSummaryRow(outcome.summaryRow, file.path, file.kind, outcome.failureNumber, outcome.message,
                         outcome.figures);
      } catch (const std::bad_alloc&) {
        textio::gatherRunOutput(nullptr);
        outOfMemory = true;
      }
    };
  };
  textio::OrderedRunner runner(count, jobs, count, worker, [&] { return outOfMemory.load(); });
  // The calling thread waits for the files in order, and asks
  // stopRequested when it first waits for one and after each signal.
  int done = 0;
  bool stopped = false;
  for (;;) {
    const textio::OrderedRunner::Wait wait = stopped ? runner.waitForNext() : runner.waitForNext(stopRequested);
    if (wait == textio::OrderedRunner::Wait::Interrupted) {
      stopped = true;
      runner.stop();
      continue;
    }
    if (wait == textio::OrderedRunner::Wait::NotStarted) break;
    ++done;
    runner.releaseNext();
  }
  runner.finish();
  // The names put in place reach the disk before the part is done (a
  // failure here leaves them as the system has them).
  if (std::string why; write) textio::syncWrittenFolders(why);
  if (outOfMemory) throw std::bad_alloc();
  return done;
}

std::string summaryLine(int files, int analysed, const std::map<int, int>& failures, int upToDate, int passedOver) {
  Tally tally;
  tally.files = files;
  tally.analysed = analysed;
  tally.failures = failures;
  tally.upToDate = upToDate;
  tally.passedOver = passedOver;
  return summaryLine(tally);
}

}  // namespace driver
