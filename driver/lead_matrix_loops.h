// The loops that build the lead matrix and centre it, written once and
// compiled for every instruction set (driver/lead_matrix.cpp and
// driver/lead_matrix_x86.cpp): a conversion or a subtraction and its rounding
// give the same bits on every one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "driver/tables.h"

namespace driver::lead_matrix {

constexpr bool isExcluded(int channel) {
  for (int excluded : ExcludedChannels)
    if (channel == excluded) return true;
  return false;
}

// The channels of a record that are leads come in runs between the excluded
// ones: each run is copied to the leads that follow one another in the lead
// matrix.
struct ChannelRun {
  int firstChannel;  // 0-based index into a record's channels
  int firstLead;     // 0-based index into a record's leads
  int length;
};
constexpr int RunCount = 5;

constexpr std::array<ChannelRun, RunCount> leadRuns() {
  std::array<ChannelRun, RunCount> runs{};
  int run = 0;
  int k = 0;
  for (int c = 1; c <= ChannelCount; ++c) {
    if (isExcluded(c)) continue;
    if (runs[run].length != 0 && runs[run].firstChannel + runs[run].length != c - 1) ++run;
    if (runs[run].length == 0) runs[run] = {c - 1, k, 0};
    ++runs[run].length;
    ++k;
  }
  return runs;
}
constexpr std::array<ChannelRun, RunCount> LeadRuns = leadRuns();
static_assert(LeadRuns[RunCount - 1].firstLead + LeadRuns[RunCount - 1].length == LeadCount,
              "the runs cover every lead");

// Each run with its length known when compiled, so that its loop needs no
// remainder handling.
template <std::size_t Run>
[[gnu::always_inline]] inline void copyRun(const std::int32_t* channels, float* leads) {
  constexpr ChannelRun run = LeadRuns[Run];
  for (int i = 0; i < run.length; ++i)
    leads[run.firstLead + i] = static_cast<float>(channels[run.firstChannel + i]);
}

template <std::size_t... Runs>
[[gnu::always_inline]] inline void copyRuns(const std::int32_t* channels, float* leads,
                                            std::index_sequence<Runs...>) {
  (copyRun<Runs>(channels, leads), ...);
}

[[gnu::always_inline]] inline void buildLeadMatrixRows(RunTables& t) {
  for (int r = 1; r <= t.RecordCount; ++r) {
    const std::int32_t* channels = t.RawRecordTable[r - 1].channels;
    float* leads = &t.LeadMatrix[(r - 1) * LeadCount];
    copyRuns(channels, leads, std::make_index_sequence<RunCount>());
  }
}

// Each lead centred on its own mean, rounded once per value.
[[gnu::always_inline]] inline void centreRows(RunTables& t, int n) {
  for (int r = 1; r <= n; ++r) {
    float* record = &t.LeadMatrix[(r - 1) * LeadCount];
    for (int k = 0; k < LeadCount; ++k)
      record[k] = static_cast<float>(static_cast<double>(record[k]) - t.CentringMeans[k]);
  }
}

}  // namespace driver::lead_matrix
