// The analysis of the 500-record AT sample, step by step and whole, in the
// fast form the program uses and in the straightforward reference form.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "bench_data.h"
#include "driver/steps.h"
#include "driver/tables.h"
#include "eigen/hoqrvs.h"
#include "reference/analysis_steps.h"
#include "reference/reference.h"

namespace {

using driver::LeadCount;
using driver::tables;

constexpr int Order = LeadCount;
const float Tolerance = 1.0e-7f;

// The tables as the analysis leaves them, from which each step's input is
// restored before it is timed.
driver::RunTables& analysed() {
  static driver::RunTables* t = [] {
    bench::chooseSample();
    reference::runAnalysisSteps();
    return new driver::RunTables(tables);
  }();
  return *t;
}

// The centred lead matrix and the covariance, as CR receives and leaves them.
struct Inputs {
  float centred[driver::MaxRecords * LeadCount];
  float covariance[LeadCount * LeadCount];
};
const Inputs& inputs() {
  static Inputs* in = [] {
    auto* made = new Inputs;
    bench::chooseSample();
    driver::readMapFile(driver::tables, true);
    driver::buildLeadMatrix(driver::tables);
    driver::centreLeads(driver::tables);
    std::memcpy(made->centred, tables.LeadMatrix, sizeof made->centred);
    driver::CR(tables.LeadMatrix, tables.LeadMeans, tables.LeadDeviations, tables.CovarianceMatrix,
               tables.RecordCount);
    std::memcpy(made->covariance, tables.CovarianceMatrix, sizeof made->covariance);
    return made;
  }();
  return *in;
}

void BM_Read(benchmark::State& state) {
  bench::chooseSample();
  for (auto _ : state) {
    bench::prepareSampleDrive();
    driver::readMapFile(driver::tables, true);
    driver::buildLeadMatrix(driver::tables);
    benchmark::DoNotOptimize(tables.LeadMatrix);
  }
}
BENCHMARK(BM_Read);

void BM_Centre(benchmark::State& state) {
  bench::chooseSample();
  driver::readMapFile(driver::tables, true);
  driver::buildLeadMatrix(driver::tables);
  static float built[driver::MaxRecords * LeadCount];
  std::memcpy(built, tables.LeadMatrix, sizeof built);
  for (auto _ : state) {
    std::memcpy(tables.LeadMatrix, built, sizeof built);
    driver::centreLeads(driver::tables);
    benchmark::DoNotOptimize(tables.LeadMatrix);
  }
}
BENCHMARK(BM_Centre);

template <void (*cr)(const float*, float*, float*, float*, const int&)>
void runCR(benchmark::State& state) {
  const Inputs& in = inputs();
  const int n = driver::MaxRecords;
  for (auto _ : state) {
    cr(in.centred, tables.LeadMeans, tables.LeadDeviations, tables.CovarianceMatrix, n);
    benchmark::DoNotOptimize(tables.CovarianceMatrix);
  }
}
void BM_CR(benchmark::State& state) { runCR<driver::CR>(state); }
void BM_CR_Reference(benchmark::State& state) { runCR<reference::CR>(state); }
BENCHMARK(BM_CR);
BENCHMARK(BM_CR_Reference);

template <void (*hoqrvs)(float*, const int&, const int&, float*, float*, const float&, int&)>
void runHOQRVS(benchmark::State& state) {
  const Inputs& in = inputs();
  for (auto _ : state) {
    std::memcpy(tables.CovarianceMatrix, in.covariance, sizeof in.covariance);
    tables.EigenFlag = 1;
    hoqrvs(tables.CovarianceMatrix, Order, Order, tables.Eigenvalues, tables.EigenWork, Tolerance,
           tables.EigenFlag);
    benchmark::DoNotOptimize(tables.CovarianceMatrix);
  }
  if (tables.EigenFlag != 0) state.SkipWithError("HOQRVS did not complete");
}
void BM_HOQRVS(benchmark::State& state) { runHOQRVS<HOQRVS>(state); }
void BM_HOQRVS_Reference(benchmark::State& state) { runHOQRVS<HOQRVS_reference>(state); }
BENCHMARK(BM_HOQRVS);
BENCHMARK(BM_HOQRVS_Reference);

void BM_Scores(benchmark::State& state) {
  tables = analysed();
  for (auto _ : state) {
    driver::computeScoreRatios(driver::tables);
    benchmark::DoNotOptimize(tables.ScoreRatioTable);
  }
}
void BM_Scores_Reference(benchmark::State& state) {
  tables = analysed();
  for (auto _ : state) {
    reference::computeScoreRatios(tables);
    benchmark::DoNotOptimize(tables.ScoreRatioTable);
  }
}
BENCHMARK(BM_Scores);
BENCHMARK(BM_Scores_Reference);

// From the file bytes on the memory drive to the score file bytes there:
// both readings, lead matrix, centring, CR, HOQRVS and the report, shares,
// the score file. The score file is checked against the reference form once.
template <void (*steps)()>
void runAnalysis(benchmark::State& state) {
  std::string expected;
  bench::chooseSample();
  reference::runReferenceAnalysisSteps();
  bench::readScoreFile(expected);
  for (auto _ : state) {
    bench::chooseSample();
    steps();
    benchmark::ClobberMemory();
  }
  std::string written;
  bench::readScoreFile(written);
  if (written != expected || written.size() != 500 * 44)
    state.SkipWithError("the score file differs from the reference form");
}
void BM_Analysis(benchmark::State& state) { runAnalysis<reference::runAnalysisSteps>(state); }
void BM_Analysis_Reference(benchmark::State& state) {
  runAnalysis<reference::runReferenceAnalysisSteps>(state);
}
BENCHMARK(BM_Analysis);
BENCHMARK(BM_Analysis_Reference);

}  // namespace
