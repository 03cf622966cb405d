/*
 * Runs an analysis on the shared driver::tables without the dialogue. The tables are cleared and
 * the paths composed first; then either sequence runs, each step using what earlier ones left
 * there. Both sequences share the reading, lead matrix and score file, and differ in the
 * calculations between.
 */
#include "reference/analysis_steps.h"

#include <cstring>

#include "driver/steps.h"
#include "driver/tables.h"
#include "reference/reference.h"

namespace reference {

void chooseMapFile(const char* name, int kind) {
  driver::clearTables(driver::tables);
  driver::RunTables& t = driver::tables;
  t.DataKind = kind;
  std::memcpy(t.InputSuffix, kind == 2 ? ".stt" : ".txt", 4);
  std::memset(t.MapName, ' ', driver::MapNameLength);
  // Copied without its terminator, so the rest of the field stays blank.
  std::memcpy(t.MapName, name, std::strlen(name));
  driver::composePaths(driver::tables);
}

void runAnalysisSteps() {
  driver::RunTables& t = driver::tables;
  driver::readMapFile(driver::tables, true);
  driver::buildLeadMatrix(driver::tables);
  driver::centreLeads(driver::tables);
  driver::CR(t.LeadMatrix, t.LeadMeans, t.LeadDeviations, t.CovarianceMatrix, t.RecordCount);
  driver::decomposeAndReport(driver::tables);
  driver::computeScoreRatios(driver::tables);
  driver::writeScoreFile(driver::tables);
}

void runReferenceAnalysisSteps() {
  driver::RunTables& t = driver::tables;
  driver::readMapFile(driver::tables, true);
  driver::buildLeadMatrix(driver::tables);
  reference::centreLeads(t);
  reference::CR(t.LeadMatrix, t.LeadMeans, t.LeadDeviations, t.CovarianceMatrix, t.RecordCount);
  // decomposeAndReport would call the fast HOQRVS, so the reference solver is
  // called on its own and the contribution report is left out.
  t.EigenFlag = 1;
  // EigenFlag goes in nonzero to request eigenvectors and returns 0 on success, 30000 for rejected
  // arguments or 30001 without convergence.
  HOQRVS_reference(t.CovarianceMatrix, driver::LeadCount, driver::LeadCount, t.Eigenvalues,
                   t.EigenWork, 1.0e-7f, t.EigenFlag);
  reference::computeScoreRatios(t);
  driver::writeScoreFile(driver::tables);
}

}  // namespace reference
