// Analyses for a caller in this process (the Python module): a map file named
// by a host path, or records already in memory, taken through the steps of a
// batch run in tables of the caller's own. Nothing is printed and nothing is
// written unless asked: the console lines and a failure report are handed
// back beside the results, and a failure ends the analysis, not the process.
// Plain C++, callable from tests and fuzz targets as well. The naming of map,
// score and result files comes with it (driver/map_naming.h).
#pragma once

#include <cstdint>
#include <string>

#include "driver/map_naming.h"
#include "driver/results.h"
#include "driver/tables.h"
#include "textio/run_output.h"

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

}  // namespace driver
