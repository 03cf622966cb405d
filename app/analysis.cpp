#include "app/analysis.h"

#include <cstring>
#include <new>
#include <utility>

#include "results/result_files.h"
#include "driver/steps.h"
#include "host/batch_io.h"
#include "host/ordered_runner.h"
#include "isa/instruction_set.h"
#include "textio/connection.h"
#include "textio/failure_report.h"
#include "textio/program_text.h"
#include "textio/result_file.h"
#include "textio/run_end.h"

namespace driver {
namespace {

// Runs `steps` as one run whose lines and report gather into `output`, and
// returns its exit status; a report that names no file of its own names
// `fileName` (code page 932), as in a batch. The calling thread's gathering
// is restored after it, whatever ends it.
template <class Steps>
int gatheredRun(textio::RunOutput& output, const std::string& fileName, Steps steps) {
  struct Gathering {
    textio::RunOutput* before = textio::gatheredRunOutput();
    explicit Gathering(textio::RunOutput* output) { textio::gatherRunOutput(output); }
    ~Gathering() { textio::gatherRunOutput(before); }
  };
  output.clear();
  output.fileName = fileName;
  const Gathering gathering(&output);
  try {
    steps();
    textio::endRun();
  } catch (const textio::RunEnded& end) {
    return end.exitStatus;
  } catch (...) {
    // Anything else (memory exhausted) leaves no file connected.
    textio::releaseAllFiles();
    throw;
  }
}

// The results after the second reading. Where it read as many records as
// the first, the scores kept as the shares were formed are those of every
// record of the score file; otherwise (the file changed in between) they are
// formed as --export forms them.
void formFinishedResults(AnalysisTables& work, int firstCount) {
  formResults(work.run, work.results,
              work.run.RecordCount == firstCount ? Scores::Kept : Scores::Form);
}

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
  f.shares.resize(static_cast<std::size_t>(n) * ScoredComponents);
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < ScoredComponents; ++k) f.shares[i * ScoredComponents + k] = r.Shares[k * MaxRecords + i];
}

// The result tables of kept findings, for writing them out.
void restoreResults(const Findings& f, ResultTables& r) {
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
  std::memcpy(r.ComponentScores, f.scores.data(), f.scores.size() * sizeof(float));
  std::memcpy(r.Labels, f.labels.data(), f.labels.size() * sizeof(std::int32_t));
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < ScoredComponents; ++k) r.Shares[k * MaxRecords + i] = f.shares[i * ScoredComponents + k];
}

// The tables of the calling thread, made at its first analysis.
AnalysisTables& threadTables() {
  thread_local std::unique_ptr<AnalysisTables> tables;
  if (!tables) tables = std::make_unique<AnalysisTables>();
  return *tables;
}

// The failure of a run that ended with `status` and gathered `output`.
void noteFailure(int status, const textio::RunOutput& output, Outcome& outcome) {
  outcome.status = status;
  std::string message;
  if (reportedFailure(output, outcome.number, message)) {
    outcome.message = textio::utf8Text(message);
  } else {
    outcome.number = status;
    outcome.message = textio::utf8Text(output.report);
  }
}

Outcome finished(int status, const textio::RunOutput& output, const AnalysisTables& work) {
  Outcome outcome;
  if (status != 0) {
    noteFailure(status, output, outcome);
    return outcome;
  }
  keepResults(work.results, outcome.findings);
  outcome.findings.report = textio::utf8Text(output.lines);
  return outcome;
}

std::array<std::int32_t, LeadCount> channelsOfLeads() {
  std::array<std::int32_t, LeadCount> channels{};
  for (int j = 1; j <= LeadCount; ++j) channels[j - 1] = leadChannel(j);
  return channels;
}

}  // namespace

int analyseFile(AnalysisTables& work, const std::string& hostPath, int kind, textio::RunOutput& output) {
  RunTables& t = work.run;
  HostFileNames& names = work.names;
  names.inputPath = hostPath;
  names.inputName = textio::hostTextForProgram(hostPath);
  names.outputPath.clear();
  names.outputName.clear();
  return gatheredRun(output, names.inputName, [&] {
    clearTables(t);
    t.HostFiles = &names;
    t.DataKind = kind;
    analyseMapData(t, work.results.ComponentScores);
    const int firstCount = t.RecordCount;
    readMapFile(t, false);
    formFinishedResults(work, firstCount);
  });
}

int analyseRecords(AnalysisTables& work, const std::int32_t* labels, const std::int32_t* channels,
                   int count, int kind, textio::RunOutput& output) {
  if (count < 1 || count > MaxRecords || (kind != AtKind && kind != SttKind)) return RecordsRefused;
  RunTables& t = work.run;
  return gatheredRun(output, std::string(), [&] {
    clearTables(t);
    t.HostFiles = nullptr;
    t.DataKind = kind;
    t.RecordCount = count;
    for (int r = 0; r < count; ++r) {
      t.RawRecordTable[r].label = labels[r];
      std::memcpy(t.RawRecordTable[r].channels, &channels[r * ChannelCount], sizeof t.RawRecordTable[r].channels);
    }
    analyseRecordTable(t, work.results.ComponentScores);
    formFinishedResults(work, count);
  });
}

int saveScoreFile(AnalysisTables& work, const ResultTables& results, const std::string& hostPath,
                   textio::RunOutput& output) {
  work.names.outputPath = hostPath;
  work.names.outputName = textio::hostTextForProgram(hostPath);
  return gatheredRun(output, work.names.outputName,
                     [&] { writeScoreFileOf(results, hostPath, work.names.outputName); });
}

int saveTableFiles(AnalysisTables& work, const ResultTables& results, const std::string& hostStem,
                    textio::RunOutput& output) {
  // The files are named after a score file, whose four-character suffix
  // their names leave out.
  HostFileNames& names = work.names;
  names.outputPath = hostStem + (results.DataKind == SttKind ? ".pcs" : ".pct");
  names.outputName = textio::hostTextForProgram(names.outputPath);
  RunTables& t = work.run;
  return gatheredRun(output, names.outputName, [&] {
    t.HostFiles = &names;
    t.DataKind = results.DataKind;
    writeTableFiles(t, results);
  });
}

bool reportedFailure(const textio::RunOutput& output, int& number, std::string& message) {
  static const char marker[] = "vorlan4: severe (";
  std::size_t at = output.report.find(marker);
  if (at == std::string::npos) return false;
  at += sizeof marker - 1;
  const std::size_t close = output.report.find("): ", at);
  const std::size_t end = output.report.find('\n', at);
  if (close == std::string::npos || close > end) return false;
  number = 0;
  for (std::size_t i = at; i < close; ++i) {
    const char digit = output.report[i];
    if (digit < '0' || digit > '9') return false;
    number = number * 10 + (digit - '0');
  }
  message = output.report.substr(close + 3, end == std::string::npos ? std::string::npos : end - close - 3);
  return true;
}

Outcome analyseFile(const std::string& hostPath, int kind) {
  AnalysisTables& work = threadTables();
  textio::RunOutput output;
  const int status = analyseFile(work, hostPath, kind, output);
  return finished(status, output, work);
}

Outcome analyseRecords(const std::int32_t* labels, const std::int32_t* channels, int count, int kind) {
  AnalysisTables& work = threadTables();
  textio::RunOutput output;
  const int status = analyseRecords(work, labels, channels, count, kind, output);
  return finished(status, output, work);
}

Outcome saveScoreFile(const Findings& findings, const std::string& hostPath) {
  AnalysisTables& work = threadTables();
  restoreResults(findings, work.results);
  textio::RunOutput output;
  Outcome outcome;
  if (const int status = saveScoreFile(work, work.results, hostPath, output)) noteFailure(status, output, outcome);
  return outcome;
}

Outcome saveTableFiles(const Findings& findings, const std::string& hostStem) {
  AnalysisTables& work = threadTables();
  restoreResults(findings, work.results);
  textio::RunOutput output;
  Outcome outcome;
  if (const int status = saveTableFiles(work, work.results, hostStem, output)) noteFailure(status, output, outcome);
  return outcome;
}

const std::array<std::int32_t, LeadCount>& leadChannels() {
  static const std::array<std::int32_t, LeadCount> channels = channelsOfLeads();
  return channels;
}

int usableProcessors() { return textio::usableProcessors(); }

bool chooseInstructionSet(std::string& problem) { return isa::chooseLevelFromEnvironment(problem); }

std::string instructionSetName() { return std::string(isa::levelName(isa::level())); }

ManyAnalyses::ManyAnalyses(std::vector<std::string> hostPaths, std::vector<int> kinds, int jobs)
    : hostPaths_(std::move(hostPaths)), kinds_(std::move(kinds)) {
  const int total = size();
  if (jobs > total) jobs = total;
  const int ring = jobs * 4 < 8 ? 8 : jobs * 4;
  slots_.resize(static_cast<std::size_t>(ring));
  // Each worker analyses in its thread's own tables.
  const auto worker = [this]() -> textio::OrderedRunner::Work {
    return [this](int item, int slot) {
      Outcome& outcome = slots_[static_cast<std::size_t>(slot)];
      try {
        outcome = analyseFile(hostPaths_[static_cast<std::size_t>(item)], kinds_[static_cast<std::size_t>(item)]);
      } catch (const std::bad_alloc&) {
        outcome.status = OutOfMemory;
      }
    };
  };
  runner_ = std::make_unique<textio::OrderedRunner>(total, jobs, ring, worker);
}

ManyAnalyses::~ManyAnalyses() { stop(); }

int ManyAnalyses::next() const { return runner_->next(); }

ManyAnalyses::Taken ManyAnalyses::take(Outcome& outcome, const std::function<bool()>& interrupted) {
  switch (runner_->waitForNext(interrupted)) {
    case textio::OrderedRunner::Wait::Interrupted: return Taken::Interrupted;
    case textio::OrderedRunner::Wait::NotStarted: return Taken::End;
    case textio::OrderedRunner::Wait::Ready: break;
  }
  outcome = std::move(slots_[static_cast<std::size_t>(runner_->slotOfNext())]);
  runner_->releaseNext();
  return Taken::Outcome;
}

void ManyAnalyses::stop() { runner_->finish(); }

}  // namespace driver
