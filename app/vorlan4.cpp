// The main program of a run: its steps, in order.
#include "app/vorlan4.h"

#include "results/result_files.h"
#include "driver/steps.h"
#include "driver/tables.h"
#include "textio/failure_report.h"
#include "textio/run_end.h"

namespace driver {

// The steps pass their results on through t, so their order matters: the covariance takes the
// centred leads, and the ratios follow the decomposition.
void analyseRecordTable(RunTables& t, float* componentScores) {
  buildLeadMatrix(t);
  centreLeads(t);
  CR(t.LeadMatrix, t.LeadMeans, t.LeadDeviations, t.CovarianceMatrix, t.RecordCount);
  decomposeAndReport(t);
  computeScoreRatios(t, componentScores);
}

void analyseMapData(RunTables& t, float* componentScores) {
  readMapFile(t, true);
  analyseRecordTable(t, componentScores);
}

void analyseMapFile(RunTables& t) {
  analyseMapData(t);
  writeScoreFile(t);
}

int runVorlan4(const ResultRequest& results, RunTablesState state) {
  // Tables from an earlier run are emptied first; freshly loaded ones are used as they are.
  if (state == RunTablesState::Used) clearTables(tables);
  try {
    askForMapFile(tables);
    analyseMapFile(tables);
    writeResultFiles(tables, results);
    textio::endRun();
  } catch (const textio::RunEnded& end) {
    // The function's only return: endRun must therefore leave by throwing RunEnded.
    return end.exitStatus;
  }
}

}  // namespace driver
