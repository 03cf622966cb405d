#include "app/analysis.h"

#include <cstring>

#include "results/result_files.h"
#include "driver/steps.h"
#include "textio/connection.h"
#include "textio/failure_report.h"
#include "textio/program_text.h"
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
void formFinishedResults(AnalysisWorkspace& work, int firstCount) {
  formResults(work.run, work.results,
              work.run.RecordCount == firstCount ? Scores::Kept : Scores::Form);
}

}  // namespace

int analyseFile(AnalysisWorkspace& work, const std::string& hostPath, int kind, textio::RunOutput& output) {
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

int analyseRecords(AnalysisWorkspace& work, const std::int32_t* labels, const std::int32_t* channels,
                   int count, int kind, textio::RunOutput& output) {
  if (count < 1 || count > MaxRecords || !isMapKind(kind)) return RecordsRefused;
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

int saveScoreFile(AnalysisWorkspace& work, const ResultTables& results, const std::string& hostPath,
                  textio::RunOutput& output) {
  work.names.outputPath = hostPath;
  work.names.outputName = textio::hostTextForProgram(hostPath);
  return gatheredRun(output, work.names.outputName,
                     [&] { writeScoreFileOf(results, hostPath, work.names.outputName); });
}

int saveCsvFiles(AnalysisWorkspace& work, const ResultTables& results, const std::string& hostStem,
                 textio::RunOutput& output) {
  // The files are named after a score file, whose suffix their names leave
  // out.
  HostFileNames& names = work.names;
  names.outputPath = hostStem + scoreSuffix(results.DataKind == SttKind ? SttKind : AtKind);
  names.outputName = textio::hostTextForProgram(names.outputPath);
  RunTables& t = work.run;
  return gatheredRun(output, names.outputName, [&] {
    t.HostFiles = &names;
    t.DataKind = results.DataKind;
    writeCsvFiles(t, results);
  });
}

}  // namespace driver
