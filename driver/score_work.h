// The eigenvectors as the score sums read them, shared by their plain and
// x86-64 forms (driver/score_ratios.cpp, driver/score_ratios_x86.cpp).
#pragma once

#include "driver/tables.h"

namespace driver::score_work {

// The eigenvectors row by row in double: V(j, k) at [(j-1)*60 + (k-1)], so
// that the terms of lead j of all 60 component scores lie side by side.
// Each thread has its own: the runs of a batch go side by side.
extern thread_local constinit double vectorsByLead[LeadCount * LeadCount];

}  // namespace driver::score_work
