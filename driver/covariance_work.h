// The work tables of the covariance sums, shared by their plain and x86-64
// forms (driver/lead_statistics.cpp, driver/lead_statistics_x86.cpp).
#pragma once

#include "driver/tables.h"

namespace driver::covariance_work {

constexpr int m = LeadCount;
constexpr int Quads = m / 4;  // the leads in groups of four
static_assert(m % 4 == 0);

// Records whose differences from the means are held at a time (15 KiB: the
// table stays in the first-level cache, and a run touches few pages for it).
constexpr int ChunkRecords = 32;
// leads(j, r) - means(j) in double, lead fastest, for the records of a chunk.
// The same difference enters every element of row j and column j; forming it
// once gives the value that forming it again would give.
// Each thread has its own: the runs of a batch go side by side.
alignas(64) extern thread_local constinit double differences[ChunkRecords * m];
// The running sums c of all 60 x 60 elements, (k, l) at [(k-1)*60 + (l-1)]:
// single precision, as each is rounded after every addition.
alignas(64) extern thread_local constinit float sums[m * m];

}  // namespace driver::covariance_work
