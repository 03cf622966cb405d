// Included first by every source that computes (eigen/, driver/, results/): each product
// is rounded on its own before the addition that follows it, so fused
// multiply-adds are ruled out in the sources themselves, and the results stay
// the same however the files are compiled.
#pragma once

#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif
