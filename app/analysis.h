// Analyses for a caller in this process (the Python module): a map file named
// by a host path, or records already in memory, taken through the steps of a
// batch run in tables of the caller's own. Nothing is printed and nothing is
// written unless asked: the console lines and a failure report are handed
// back beside the results, and a failure ends the analysis, not the process.
// Many map files are analysed on threads of their own, by the batch's
// runner, their outcomes taken in the order given. Plain C++, callable from
// tests and fuzz targets as well. The naming of map, score and result files
// comes with it (driver/map_naming.h), the sizes of the results
// (driver/tables.h), and the batch's lists planned and run in parts with
// its command line (app/batch.h, app/command_line.h), which the module's
// cluster runs use: the module needs no other header of the program.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/batch.h"
#include "app/command_line.h"
#include "driver/map_naming.h"
#include "driver/results.h"
#include "driver/tables.h"
#include "textio/run_output.h"

namespace textio {
class OrderedRunner;
class SummaryFile;
}

namespace driver {

// The workspace of one analysis at a time: a run's tables, the results
// formed from them and the run's file names, one for each thread that
// analyses (about 420 KiB: allocate it, do not put it on a stack).
struct AnalysisWorkspace {
  RunTables run;
  ResultTables results;
  HostFileNames names;
};

// The map file at `hostPath`, of kind AtKind or SttKind, analysed as a batch
// run analyses it, up to its second reading (the labels and the record count
// of the score file), without the score file. Returns 0 with the results in
// work.results, or the failure's exit status (the failure number on
// POSIX). `output` receives the console lines the run printed (code page 932,
// each ended by '\n') and, after a failure, its report.
int analyseFile(AnalysisWorkspace& work, const std::string& hostPath, int kind, textio::RunOutput& output);

// `count` records of 64 channels (record r's channel c at
// channels[(r-1)*64 + (c-1)]) with their labels, analysed by the steps that
// follow the reading of a map file: the results are those of a map file that
// holds these records. Returns RecordsRefused, and runs nothing, for a count
// outside 1 to 500 or another kind; otherwise as analyseFile.
constexpr int RecordsRefused = -1;
int analyseRecords(AnalysisWorkspace& work, const std::int32_t* labels, const std::int32_t* channels,
                   int count, int kind, textio::RunOutput& output);

// The score file of `results` at `hostPath`, byte for byte a batch run's,
// written under a temporary name beside it and put in place when complete.
// Returns 0, or the failure's exit status with its report in `output`; a
// failure leaves the file as it was and no temporary file.
int saveScoreFile(AnalysisWorkspace& work, const ResultTables& results, const std::string& hostPath,
                  textio::RunOutput& output);
// The CSV files of --export for `results`, the same bytes, each put in place
// as the score file is: hostStem + ".at.eigen.csv" (".stt." for STT) and the
// others. Returns as saveScoreFile.
int saveCsvFiles(AnalysisWorkspace& work, const ResultTables& results, const std::string& hostStem,
                 textio::RunOutput& output);

// ---------------------------------------------------------------------------
// Outcomes: what a caller keeps of an analysis, made in the workspace of the
// calling thread (each thread's own, made at its first analysis).

// The results of an analysis's records only, in the layouts of the module's
// arrays, and the lines the run printed.
struct Findings {
  int kind = 0;  // AtKind or SttKind
  int recordCount = 0;
  std::array<float, LeadCount> eigenvalues{}, ratios{}, cumulative{}, means{}, deviations{};
  std::array<float, LeadCount * LeadCount> loadings{};  // lead j, component k at [k*60 + j]
  std::vector<float> scores;                             // record r, component k at [r*60 + k]
  std::vector<float> shares;                             // record r, component k at [r*3 + k]
  std::vector<std::int32_t> labels;
  std::string report;  // UTF-8
  float total = 0.0f;  // the contribution report's total of the eigenvalues
};

// The status of an analysis of many whose worker found no memory for it.
constexpr int OutOfMemory = -2;

// One analysis or one writing, as it ended.
struct Outcome {
  int status = 0;       // 0, the exit status of a failure, or OutOfMemory
  int kind = 0;         // that of the file or records analysed (0: a writing)
  int number = 0;       // the failure number
  std::string message;  // the report line's text, UTF-8
  int line = 0, record = 0;  // where a failure of reading stopped it (line 0: none)
  // A writing's failure: the system's error code the report gives (0:
  // none), and the file it could not write (a host path).
  int hostError = 0;
  std::string failedFile;
  Findings findings;  // after a normal end of an analysis
};

// As analyseFile and analyseRecords, in the calling thread's workspace.
Outcome analyseFile(const std::string& hostPath, int kind);
Outcome analyseRecords(const std::int32_t* labels, const std::int32_t* channels, int count, int kind);
// As saveScoreFile and saveCsvFiles, for findings, in the calling thread's
// workspace: status 0, or the failure's, naming the file of those written
// that the report names (else the first).
Outcome saveScoreFile(const Findings& findings, const std::string& hostPath);
Outcome saveCsvFiles(const Findings& findings, const std::string& hostStem);

// The channel of the map file that each lead is.
const std::array<std::int32_t, LeadCount>& leadChannels();

// The processors this process may use: the jobs of a batch by default.
int usableProcessors();

// Whether a host path names a folder.
bool isHostFolder(const std::string& hostPath);

// Program text (code page 932) as UTF-8.
std::string utf8Text(std::string_view programText);

// The batch's console for a caller that prints as a batch does: the
// session started (false and the problem for a refused encoding setting),
// a gathered failure report, a line of its own and the summary line, on
// standard error.
bool startConsole(std::string& problem);
void printReport(const std::string& report);
void printErrorLine(std::string_view hostLine);
void printSummary(std::string_view asciiLine);

// The batch's summary file (--table), written as it grows under a temporary
// name beside its path and put in place by finish (textio::SummaryFile).
class SummaryWriter {
 public:
  SummaryWriter();
  ~SummaryWriter();
  // False and the system's text where it cannot be made.
  bool open(const std::string& hostPath, std::string& problem);
  void append(std::string_view bytes);
  // False and the system's text where it cannot be put in place.
  bool finish(std::string& problem);

 private:
  std::unique_ptr<textio::SummaryFile> file_;
};

// The instruction set of the computations, chosen by VORLAN4_ISA as the
// program chooses it (false and the problem for a level refused), and its
// name.
bool chooseInstructionSet(std::string& problem);
std::string instructionSetName();

// Map files analysed `jobs` at once on threads of their own, as analyseFile
// analyses them, from the first on; the outcomes are taken in the order
// given. A worker runs at most four files a job ahead of the one taken.
class ManyAnalyses {
 public:
  // Starts the workers; throws what starting a thread throws.
  ManyAnalyses(std::vector<std::string> hostPaths, std::vector<int> kinds, int jobs);
  // stop()
  ~ManyAnalyses();
  ManyAnalyses(const ManyAnalyses&) = delete;
  ManyAnalyses& operator=(const ManyAnalyses&) = delete;

  int size() const { return static_cast<int>(hostPaths_.size()); }
  // The file whose outcome is taken next.
  int next() const;

  enum class Taken { Outcome, End, Interrupted };
  // Waits for the next file's outcome and moves it into `outcome`; End
  // where no file is left, or the next was never started as the analyses
  // were stopped. The wait is cut short by a signal as a batch's is (the
  // runner's waitForNext): `interrupted` is asked before it waits and after
  // each signal, and where it says true, the wait ends (Interrupted) and
  // the file stays the next.
  Taken take(Outcome& outcome, const std::function<bool()>& interrupted);

  // From any thread: no file is started any more, and those under way are
  // waited for.
  void stop();

 private:
  std::vector<std::string> hostPaths_;  // read by the workers
  std::vector<int> kinds_;
  std::vector<Outcome> slots_;
  std::unique_ptr<textio::OrderedRunner> runner_;
};

}  // namespace driver
