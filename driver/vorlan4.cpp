// The main program of a run: its steps, in order.
#include "driver/vorlan4.h"

#include "driver/steps.h"
#include "driver/tables.h"
#include "textio/failure_report.h"
#include "textio/run_end.h"

namespace driver {

int runVorlan4() {
  clearTables();
  try {
    askForMapFile();
    readMapFile(true);
    buildLeadMatrix();
    centreLeads();
    CR(tables.LeadMatrix, tables.LeadMeans, tables.LeadDeviations, tables.CovarianceMatrix,
       tables.RecordCount);
    decomposeAndReport();
    computeScoreRatios();
    writeScoreFile();
    textio::endRun();
  } catch (const textio::RunEnded& end) {
    return end.exitStatus;
  }
}

}  // namespace driver
