// The eigen decomposition of the covariance matrix and the contribution
// report on the console.
#include "arith/exact_arithmetic.h"  // first: it governs how the rest compiles

#include <string>

#include "driver/contribution.h"
#include "driver/steps.h"
#include "driver/tables.h"
#include "eigen/hoqrvs.h"
#include "textio/failure_report.h"
#include "textio/free_form_writer.h"
#include "textio/program_text.h"

namespace driver {
namespace {

constexpr int Order = LeadCount;  // passed as both the leading dimension and the order
const float EigenTolerance = 1.0e-7f;
constexpr int NotConverged = 30001;

}  // namespace

float eigenvalueTotal(const float* eigenvalues) {
  float total = 0.0f;
  for (int k = 1; k <= LeadCount; ++k) total = static_cast<float>(static_cast<double>(total) + eigenvalues[k - 1]);
  return total;
}

void formContributionRatios(const float* eigenvalues, float total, int count, float* ratios,
                            float* cumulative) {
  float running = 0.0f;
  for (int k = 1; k <= count; ++k) {
    ratios[k - 1] = static_cast<float>(static_cast<double>(eigenvalues[k - 1]) / total);
    running = static_cast<float>(static_cast<double>(running) + ratios[k - 1]);
    cumulative[k - 1] = running;
  }
}

void decomposeAndReport(RunTables& t) {
  t.EigenFlag = 1;
  HOQRVS(t.CovarianceMatrix, Order, Order, t.Eigenvalues, t.EigenWork, EigenTolerance, t.EigenFlag);
  // A matrix on which the iteration does not settle (values beyond single
  // precision, or a tolerance that rounds to zero) would otherwise give a
  // report of meaningless figures.
  if (t.EigenFlag == NotConverged)
    textio::FailureReportMessage(
        102, "eigen solver failed to converge, status " + std::to_string(t.EigenFlag));

  const std::string done = textio::programText("eigen_vectorを計算しました。");
  textio::beginWrite();
  textio::writeText(done.data(), static_cast<int>(done.size()));
  textio::endWrite();

  t.EigenvalueTotal = eigenvalueTotal(t.Eigenvalues);
  textio::beginWrite();
  textio::writeText("kiyo", 4);
  textio::writeReal(t.EigenvalueTotal);
  textio::endWrite();

  float ratios[LeadCount], cumulative[LeadCount];
  formContributionRatios(t.Eigenvalues, t.EigenvalueTotal, LeadCount, ratios, cumulative);
  for (int k = 1; k <= LeadCount; ++k) {
    t.ContributionRatio = ratios[k - 1];
    t.CumulativeRatio = cumulative[k - 1];
    textio::beginWrite();
    textio::writeInteger(k);
    textio::writeReal(t.ContributionRatio);
    textio::writeReal(t.CumulativeRatio);
    textio::endWrite();
  }
}

}  // namespace driver
