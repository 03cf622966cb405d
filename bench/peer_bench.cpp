// The same analysis done the way a user of a float library would do it, on
// the lead matrix of the 500-record AT sample: centring, covariance by a
// matrix product, a symmetric eigen solver, scores by a matrix product and
// the shares of the first three components. These give different bits from
// the program; they are here for their speed only.
#include <benchmark/benchmark.h>
#include <cblas.h>
#include <lapacke.h>

#include <Eigen/Dense>
#include <cmath>
#include <vector>

#include "bench_data.h"
#include "driver/steps.h"
#include "driver/tables.h"

namespace {

constexpr int m = driver::LeadCount;

// Lead matrix of the sample: records by leads, row-major (lead fastest).
const std::vector<float>& sampleLeads(int& n) {
  static int count = 0;
  static const std::vector<float> leads = [] {
    bench::chooseSample();
    driver::readMapFile(driver::tables, true);
    driver::buildLeadMatrix(driver::tables);
    count = driver::tables.RecordCount;
    return std::vector<float>(driver::tables.LeadMatrix, driver::tables.LeadMatrix + count * m);
  }();
  n = count;
  return leads;
}

void BM_PeerEigen(benchmark::State& state) {
  int n = 0;
  const std::vector<float>& leads = sampleLeads(n);
  using RowMajor = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
  const Eigen::Map<const RowMajor> L(leads.data(), n, m);
  Eigen::MatrixXf X(n, m), C(m, m), S(n, m);
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXf> solver(m);
  Eigen::MatrixXf shares(n, 3);
  for (auto _ : state) {
    X = L.rowwise() - L.colwise().mean();
    C.noalias() = X.transpose() * X;
    C /= static_cast<float>(n);
    solver.compute(C);
    // Eigen sorts the eigenvalues in ascending order: the first components
    // are the last columns.
    S.noalias() = X * solver.eigenvectors();
    for (int r = 0; r < n; ++r) {
      const float sum = S.row(r).cwiseAbs().sum();
      for (int k = 0; k < 3; ++k) shares(r, k) = std::fabs(S(r, m - 1 - k)) / sum;
    }
    benchmark::DoNotOptimize(shares.data());
  }
  if (solver.info() != Eigen::Success) state.SkipWithError("Eigen solver failed");
}
BENCHMARK(BM_PeerEigen);

void BM_PeerLapack(benchmark::State& state) {
  int n = 0;
  const std::vector<float>& leads = sampleLeads(n);
  std::vector<float> X(static_cast<std::size_t>(n) * m), C(m * m), S(static_cast<std::size_t>(n) * m),
      values(m), shares(static_cast<std::size_t>(n) * 3), means(m);
  // Work space asked of ssyevd once, as a caller that repeats the call does.
  float workSize = 0;
  lapack_int iworkSize = 0;
  LAPACKE_ssyevd_work(LAPACK_COL_MAJOR, 'V', 'U', m, C.data(), m, values.data(), &workSize, -1,
                      &iworkSize, -1);
  std::vector<float> work(static_cast<std::size_t>(workSize));
  std::vector<lapack_int> iwork(static_cast<std::size_t>(iworkSize));
  lapack_int info = 0;
  for (auto _ : state) {
    for (int j = 0; j < m; ++j) means[j] = 0.0f;
    for (int r = 0; r < n; ++r)
      for (int j = 0; j < m; ++j) means[j] += leads[r * m + j];
    for (int j = 0; j < m; ++j) means[j] /= static_cast<float>(n);
    for (int r = 0; r < n; ++r)
      for (int j = 0; j < m; ++j) X[r * m + j] = leads[r * m + j] - means[j];
    // X is n x 60 row-major, i.e. 60 x n column-major: C = X^T X / n.
    cblas_ssyrk(CblasColMajor, CblasUpper, CblasNoTrans, m, n, 1.0f / static_cast<float>(n),
                X.data(), m, 0.0f, C.data(), m);
    info = LAPACKE_ssyevd_work(LAPACK_COL_MAJOR, 'V', 'U', m, C.data(), m, values.data(),
                               work.data(), static_cast<lapack_int>(work.size()), iwork.data(),
                               static_cast<lapack_int>(iwork.size()));
    // S (n x 60, row-major) = X V.
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, n, m, m, 1.0f, X.data(), m, C.data(), m,
                0.0f, S.data(), m);
    for (int r = 0; r < n; ++r) {
      float sum = 0.0f;
      for (int k = 0; k < m; ++k) sum += std::fabs(S[r * m + k]);
      for (int k = 0; k < 3; ++k) shares[r * 3 + k] = std::fabs(S[r * m + m - 1 - k]) / sum;
    }
    benchmark::DoNotOptimize(shares.data());
  }
  if (info != 0) state.SkipWithError("ssyevd failed");
}
BENCHMARK(BM_PeerLapack);

}  // namespace
