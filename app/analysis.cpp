/*
 * Takes an analysis or a writing through the steps of a run and hands its end back as a status or
 * an Outcome instead of printing it. The functions given a workspace do the work inside
 * gatheredRun, which turns the exception that ends a run into an exit status. Those returning an
 * Outcome borrow the calling thread's workspace and copy what the caller keeps into Findings; to
 * save findings, they first load them back into that workspace's tables. ManyAnalyses runs such
 * analyses on worker threads, which leave their outcomes in a ring of slots for take to collect in
 * order. The remaining functions pass calls on to textio and isa.
 */
#include "app/analysis.h"

#include <cstring>
#include <new>
#include <utility>

#include "results/result_files.h"
#include "driver/steps.h"
#include "host/archive_io.h"
#include "host/batch_io.h"
#include "host/ordered_runner.h"
#include "isa/instruction_set.h"
#include "textio/connection.h"
#include "textio/failure_report.h"
#include "textio/program_text.h"
#include "textio/result_file.h"
#include "textio/run_end.h"
#include "textio/session.h"
#include "textio/units.h"

namespace driver {
namespace {

// Runs `steps` as one run whose lines and report gather into `output`, and
// returns its exit status; a report that names no file of its own names
// `fileName` (code page 932), as in a batch. The calling thread's gathering
// is restored after it, whatever ends it.
template <class Steps>
int gatheredRun(textio::RunOutput& output, const std::string& fileName, Steps steps) {
  struct Gathering {
    // Initialised before the constructor's body redirects the thread, so it holds the earlier
    // destination. Gathered runs can therefore nest.
    textio::RunOutput* before = textio::gatheredRunOutput();
    explicit Gathering(textio::RunOutput* output) { textio::gatherRunOutput(output); }
    ~Gathering() { textio::gatherRunOutput(before); }
  };
  output.clear();
  output.fileName = fileName;
  const Gathering gathering(&output);
  try {
    steps();
    // A normal end leaves by RunEnded too, so the catch below gives the status of success and
    // failure alike; nothing is returned after the try.
    textio::endRun();
  } catch (const textio::RunEnded& end) {
    return end.exitStatus;
  } catch (...) {
    // Anything else (memory exhausted) leaves no file connected.
    textio::releaseAllFiles();
    // Passed on after the clean-up: the worker of ManyAnalyses turns std::bad_alloc into the
    // status OutOfMemory.
    throw;
  }
}

// The results after the second reading. Where it read as many records as
// the first, the scores kept as the shares were formed are those of every
// record of the score file; otherwise (the file changed in between) they are
// formed as --export forms them.
void formFinishedResults(AnalysisWorkspace& work, int firstCount) {
  formResults(work.run, work.results,
              work.run.RecordCount == firstCount ? Scores::Kept : Scores::Form);
}

// Copies just the first n records out of tables sized for MaxRecords, so that findings take memory
// by their record count.
void keepResults(const ResultTables& r, Findings& f) {
  const int n = r.RecordCount;
  f.kind = r.DataKind;
  f.recordCount = n;
  for (int j = 0; j < LeadCount; ++j) {
    f.eigenvalues[j] = r.Eigenvalues[j];
    f.ratios[j] = r.ContributionRatios[j];
    f.cumulative[j] = r.CumulativeRatios[j];
    f.means[j] = r.CentringMeans[j];
    f.deviations[j] = r.LeadDeviations[j];
  }
  std::memcpy(f.loadings.data(), r.Loadings, sizeof r.Loadings);
  f.scores.assign(r.ComponentScores, r.ComponentScores + n * LeadCount);
  f.labels.assign(r.Labels, r.Labels + n);
  // The shares change layout: the table keeps one component after another, MaxRecords apart, the
  // findings one record after another. With 500 records at most and 3 components, i = 2 and k = 1
  // goes from Shares[1 * 500 + 2 = 502] to shares[2 * 3 + 1 = 7].
  f.shares.resize(static_cast<std::size_t>(n) * ScoredComponents);
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < ScoredComponents; ++k) f.shares[i * ScoredComponents + k] = r.Shares[k * MaxRecords + i];
}

// The result tables of kept findings, for writing them out.
void restoreResults(const Findings& f, ResultTables& r) {
  // Entries past record n keep what the tables held before, so RecordCount marks where the valid
  // ones end.
  const int n = f.recordCount;
  r.DataKind = f.kind;
  r.RecordCount = n;
  for (int j = 0; j < LeadCount; ++j) {
    r.Eigenvalues[j] = f.eigenvalues[j];
    r.ContributionRatios[j] = f.ratios[j];
    r.CumulativeRatios[j] = f.cumulative[j];
    r.CentringMeans[j] = f.means[j];
    r.LeadDeviations[j] = f.deviations[j];
  }
  std::memcpy(r.Loadings, f.loadings.data(), sizeof r.Loadings);
  // The length comes from the vector, so its size must agree with recordCount and fit the table,
  // as it does in findings made by keepResults.
  std::memcpy(r.ComponentScores, f.scores.data(), f.scores.size() * sizeof(float));
  std::memcpy(r.Labels, f.labels.data(), f.labels.size() * sizeof(std::int32_t));
  // The reverse of the change of layout in keepResults: shares[7] goes back to Shares[502].
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < ScoredComponents; ++k) r.Shares[k * MaxRecords + i] = f.shares[i * ScoredComponents + k];
}

// The workspace of the calling thread, made at its first analysis.
AnalysisWorkspace& threadWorkspace() {
  // Held on the heap through a pointer, and freed when the thread ends. Each call on this thread
  // gets the same workspace, so its contents last only until the next analysis or saving here.
  thread_local std::unique_ptr<AnalysisWorkspace> workspace;
  if (!workspace) workspace = std::make_unique<AnalysisWorkspace>();
  return *workspace;
}

// The failure of a run that ended with `status` and gathered `output`.
void noteFailure(int status, const textio::RunOutput& output, Outcome& outcome) {
  outcome.status = status;
  // A status that came without a numbered report stands for itself: RecordsRefused gives the
  // number -1.
  outcome.number = output.failure.number != 0 ? output.failure.number : status;
  outcome.message = textio::utf8Text(output.failure.message);
  outcome.line = output.failure.line;
  outcome.record = output.failure.record;
}

// The failure of a writing of `files` (host paths).
void noteWriteFailure(int status, const textio::RunOutput& output, const std::vector<std::string>& files,
                      Outcome& outcome) {
  noteFailure(status, output, outcome);
  outcome.hostError = output.failure.hostError;
  // Needs at least one file. The first is the answer unless the loop finds the one reported.
  outcome.failedFile = files.front();
  // The report names its file in program text, so each host path is converted the same way before
  // comparing, and the host path is what the caller gets.
  for (const std::string& file : files)
    if (textio::hostTextForProgram(file) == output.failure.file) outcome.failedFile = file;
}

Outcome finished(int status, const textio::RunOutput& output, const AnalysisWorkspace& work, int kind) {
  Outcome outcome;
  outcome.kind = kind;
  if (status != 0) {
    noteFailure(status, output, outcome);
    return outcome;
  }
  // Reached after status 0 alone: after a failure the tables may be half formed or still hold an
  // earlier analysis.
  keepResults(work.results, outcome.findings);
  // The total is in the run's tables, not in ResultTables, so it must be taken before the
  // workspace is used again; restoreResults does not bring it back.
  outcome.findings.total = work.run.EigenvalueTotal;
  outcome.findings.report = textio::utf8Text(output.lines);
  return outcome;
}

// The folders of the files just put in place flushed to the disk, so that
// their names survive a power cut; a failure is one of the writing.
void syncFolders(const std::string& reportName) {
  std::string why;
  // To be called within the steps of gatheredRun, which catches the end of the run that this
  // report causes and returns its status.
  if (!textio::syncWrittenFolders(why)) textio::FailureReport(38, textio::ScoreUnit, reportName, 0, "vorlan4: " + why);
}

std::array<std::int32_t, LeadCount> channelsOfLeads() {
  std::array<std::int32_t, LeadCount> channels{};
  // leadChannel counts leads from 1, the array from 0: lead 1 is at index 0.
  for (int j = 1; j <= LeadCount; ++j) channels[j - 1] = leadChannel(j);
  return channels;
}

}  // namespace

int analyseFile(AnalysisWorkspace& work, const std::string& hostPath, int kind, textio::RunOutput& output) {
  RunTables& t = work.run;
  HostFileNames& names = work.names;
  names.inputPath = hostPath;
  names.inputName = textio::hostTextForProgram(hostPath);
  // Cleared because an earlier saving in this workspace may have left its names here, and this run
  // writes no file.
  names.outputPath.clear();
  names.outputName.clear();
  return gatheredRun(output, names.inputName, [&] {
    clearTables(t);
    // Set after clearTables, so that the steps find the pointer and the kind in place. The tables
    // point into the workspace's own names, which must stay where they are during the run.
    t.HostFiles = &names;
    t.DataKind = kind;
    analyseMapData(t, work.results.ComponentScores);
    // Noted before the second reading, which counts the records anew.
    const int firstCount = t.RecordCount;
    readMapFile(t, false);
    formFinishedResults(work, firstCount);
  });
}

int analyseRecords(AnalysisWorkspace& work, const std::int32_t* labels, const std::int32_t* channels,
                   int count, int kind, textio::RunOutput& output) {
  // Tested before gatheredRun, so a refusal touches neither the tables nor `output`. The bounds
  // also keep the copying loop within the record table: 1 and 500 pass, 0 and 501 do not.
  if (count < 1 || count > MaxRecords || !isMapKind(kind)) return RecordsRefused;
  RunTables& t = work.run;
  return gatheredRun(output, std::string(), [&] {
    clearTables(t);
    t.HostFiles = nullptr;
    t.DataKind = kind;
    t.RecordCount = count;
    for (int r = 0; r < count; ++r) {
      t.RawRecordTable[r].label = labels[r];
      // Record r starts at r * ChannelCount, so with 64 channels r = 2 starts at 128; `channels`
      // must hold count * ChannelCount values.
      std::memcpy(t.RawRecordTable[r].channels, &channels[r * ChannelCount], sizeof t.RawRecordTable[r].channels);
    }
    analyseRecordTable(t, work.results.ComponentScores);
    formFinishedResults(work, count);
  });
}

int saveScoreFile(AnalysisWorkspace& work, const ResultTables& results, const std::string& hostPath,
                  textio::RunOutput& output) {
  work.names.outputPath = hostPath;
  work.names.outputName = textio::hostTextForProgram(hostPath);
  return gatheredRun(output, work.names.outputName, [&] {
    writeScoreFileOf(results, hostPath, work.names.outputName);
    syncFolders(work.names.outputName);
  });
}

int saveCsvFiles(AnalysisWorkspace& work, const ResultTables& results, const std::string& hostStem,
                 textio::RunOutput& output) {
  // The files are named after a score file, whose suffix their names leave
  // out.
  HostFileNames& names = work.names;
  // A kind other than SttKind counts as AtKind; the Outcome form of this function builds the same
  // path to name a failed file.
  names.outputPath = hostStem + scoreSuffix(results.DataKind == SttKind ? SttKind : AtKind);
  names.outputName = textio::hostTextForProgram(names.outputPath);
  RunTables& t = work.run;
  return gatheredRun(output, names.outputName, [&] {
    t.HostFiles = &names;
    t.DataKind = results.DataKind;
    // Named by the caller: links followed; all five put in place together.
    textio::beginOutputs(std::string(), true, false);
    // A failure here ends the run before commitOutputs, so none of the files is put in place.
    writeCsvFiles(t, results);
    textio::commitOutputs();
    syncFolders(names.outputName);
  });
}

Outcome analyseFile(const std::string& hostPath, int kind) {
  AnalysisWorkspace& work = threadWorkspace();
  textio::RunOutput output;
  const int status = analyseFile(work, hostPath, kind, output);
  return finished(status, output, work, kind);
}

Outcome analyseRecords(const std::int32_t* labels, const std::int32_t* channels, int count, int kind) {
  AnalysisWorkspace& work = threadWorkspace();
  textio::RunOutput output;
  const int status = analyseRecords(work, labels, channels, count, kind, output);
  return finished(status, output, work, kind);
}

Outcome saveScoreFile(const Findings& findings, const std::string& hostPath) {
  AnalysisWorkspace& work = threadWorkspace();
  // Overwrites the results of this thread's last analysis; outcomes already returned hold copies
  // and are not affected.
  restoreResults(findings, work.results);
  textio::RunOutput output;
  Outcome outcome;
  if (const int status = saveScoreFile(work, work.results, hostPath, output))
    noteWriteFailure(status, output, {hostPath}, outcome);
  return outcome;
}

Outcome saveCsvFiles(const Findings& findings, const std::string& hostStem) {
  AnalysisWorkspace& work = threadWorkspace();
  restoreResults(findings, work.results);
  textio::RunOutput output;
  Outcome outcome;
  if (const int status = saveCsvFiles(work, work.results, hostStem, output)) {
    // Asks for the CSV files alone, so that the paths searched for the reported name are those of
    // this writing.
    ResultRequest csv;
    csv.csvFiles = true;
    const MapKind kind = findings.kind == SttKind ? SttKind : AtKind;
    noteWriteFailure(status, output, resultFilePaths(hostStem + scoreSuffix(kind), kind, csv), outcome);
  }
  return outcome;
}

const std::array<std::int32_t, LeadCount>& leadChannels() {
  // Formed at the first call; C++ makes this initialisation happen once even when threads call
  // together.
  static const std::array<std::int32_t, LeadCount> channels = channelsOfLeads();
  return channels;
}

int usableProcessors() { return textio::usableProcessors(); }

bool isHostFolder(const std::string& hostPath) { return textio::isFolder(hostPath); }

std::string utf8Text(std::string_view programText) { return textio::utf8Text(programText); }

bool startConsole(std::string& problem) { return textio::startSession(problem); }

void printReport(const std::string& report) {
  textio::RunOutput output;
  output.report = report;
  textio::printRunOutput("", output, true);
}

void printErrorLine(std::string_view hostLine) { textio::printErrorLine(hostLine); }

void printSummary(std::string_view asciiLine) { textio::printSummary(asciiLine); }

SummaryWriter::SummaryWriter() : file_(std::make_unique<textio::SummaryFile>()) {}
// Defined here because the header only declares SummaryFile, and destroying the unique_ptr needs
// the complete type.
SummaryWriter::~SummaryWriter() = default;

bool SummaryWriter::open(const std::string& hostPath, std::string& problem) { return file_->open(hostPath, problem); }

void SummaryWriter::append(std::string_view bytes) { file_->append(bytes); }

bool SummaryWriter::finish(std::string& problem) { return file_->finish(problem); }

bool chooseInstructionSet(std::string& problem) { return isa::chooseLevelFromEnvironment(problem); }

std::string instructionSetName() { return std::string(isa::levelName(isa::level())); }

ManyAnalyses::ManyAnalyses(std::vector<std::string> hostPaths, std::vector<int> kinds, int jobs)
    : hostPaths_(std::move(hostPaths)), kinds_(std::move(kinds)) {
  const int total = size();
  if (jobs > total) jobs = total;
  // Four slots a job, but at least 8: one or two jobs get 8, three get 12.
  const int ring = jobs * 4 < 8 ? 8 : jobs * 4;
  slots_.resize(static_cast<std::size_t>(ring));
  // Each worker analyses in its thread's own workspace.
  const auto worker = [this]() -> textio::OrderedRunner::Work {
    // `item` picks the file and `slot` the place for its outcome; slots are used again once
    // released, so the two differ in a long list.
    return [this](int item, int slot) {
      Outcome& outcome = slots_[static_cast<std::size_t>(slot)];
      try {
        outcome = analyseFile(hostPaths_[static_cast<std::size_t>(item)], kinds_[static_cast<std::size_t>(item)]);
      } catch (const std::bad_alloc&) {
        outcome.status = OutOfMemory;
      }
    };
  };
  // Made last, since workers may start at once and use the paths, kinds and slots, which must not
  // be resized from then on.
  runner_ = std::make_unique<textio::OrderedRunner>(total, jobs, ring, worker);
}

// Waits for the workers before the members they use are destroyed.
ManyAnalyses::~ManyAnalyses() { stop(); }

int ManyAnalyses::next() const { return runner_->next(); }

ManyAnalyses::Taken ManyAnalyses::take(Outcome& outcome, const std::function<bool()>& interrupted) {
  switch (runner_->waitForNext(interrupted)) {
    case textio::OrderedRunner::Wait::Interrupted: return Taken::Interrupted;
    case textio::OrderedRunner::Wait::NotStarted: return Taken::End;
    case textio::OrderedRunner::Wait::Ready: break;
  }
  // Moved out before releaseNext, which lets a worker fill the slot again. The two early returns
  // release nothing and leave `outcome` as it was.
  outcome = std::move(slots_[static_cast<std::size_t>(runner_->slotOfNext())]);
  runner_->releaseNext();
  return Taken::Outcome;
}

// The destructor calls this again after a caller's own stop, so finish has to bear being repeated.
void ManyAnalyses::stop() { runner_->finish(); }

}  // namespace driver
