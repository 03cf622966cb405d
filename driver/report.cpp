// The eigen decomposition of the covariance matrix and the contribution
// report on the console.
#include "arith/exact_arithmetic.h"  // first: it governs how the rest compiles

#include <string>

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

  t.EigenvalueTotal = 0.0f;
  for (int k = 1; k <= LeadCount; ++k)
    t.EigenvalueTotal = static_cast<float>(static_cast<double>(t.EigenvalueTotal) + t.Eigenvalues[k - 1]);
  textio::beginWrite();
  textio::writeText("kiyo", 4);
  textio::writeReal(t.EigenvalueTotal);
  textio::endWrite();

  t.CumulativeRatio = 0.0f;
  for (int k = 1; k <= LeadCount; ++k) {
    t.ContributionRatio =
        static_cast<float>(static_cast<double>(t.Eigenvalues[k - 1]) / t.EigenvalueTotal);
    t.CumulativeRatio =
        static_cast<float>(static_cast<double>(t.CumulativeRatio) + t.ContributionRatio);
    textio::beginWrite();
    textio::writeInteger(k);
    textio::writeReal(t.ContributionRatio);
    textio::writeReal(t.CumulativeRatio);
    textio::endWrite();
  }
}

}  // namespace driver
