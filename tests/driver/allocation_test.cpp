// The analysis itself allocates nothing: every table is static and the
// kernels work in place. Counted by replacing the global allocation
// functions of this test program.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "driver/in_process_run.h"
#include "driver/process_runner.h"
#include "driver/steps.h"
#include "driver/tables.h"
#include "eigen/hoqrvs.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(Allocation, TheAnalysisStepsAllocateNothing) {
  // A whole run first fills the tables from the 500-record sample.
  auto drive = testing_support::makeDrive("allocation");
  std::filesystem::copy_file(std::filesystem::path(VORLAN4_SOURCE_DIR) /
                                 "examples/drive-d/data/map/sample.txt",
                             drive / "data/map/sample.txt");
  ASSERT_EQ(testing_support::runInProcess("1\nsample\n", drive).exitStatus, 0);
  ASSERT_EQ(driver::tables.RecordCount, 500);

  const long before = allocations.load();
  driver::buildLeadMatrix(driver::tables);
  driver::centreLeads(driver::tables);
  driver::CR(driver::tables.LeadMatrix, driver::tables.LeadMeans, driver::tables.LeadDeviations,
             driver::tables.CovarianceMatrix, driver::tables.RecordCount);
  int flag = 1;
  const int order = driver::LeadCount;
  HOQRVS(driver::tables.CovarianceMatrix, order, order, driver::tables.Eigenvalues,
         driver::tables.EigenWork, 1.0e-7f, flag);
  ASSERT_EQ(flag, 0);
  driver::computeScoreRatios(driver::tables);
  EXPECT_EQ(allocations.load() - before, 0);

  ::operator delete(::operator new(4));  // the count does see an allocation
  EXPECT_EQ(allocations.load() - before, 1);
}

}  // namespace
