// Reading the map data file, and the lead matrix built from it.
#include "driver/exact_arithmetic.h"  // first: it governs how the rest compiles

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "driver/steps.h"
#include "driver/tables.h"
#include "driver/vector_level.h"
#include "textio/connection.h"
#include "textio/failure_report.h"
#include "textio/free_form_reader.h"
#include "textio/free_form_writer.h"
#include "textio/program_text.h"

namespace driver {
namespace {

constexpr int MapUnit = 7;

void printCountLine(int count) {
  textio::beginWrite();
  textio::writeText("na: ", 4);
  textio::writeInteger(count);
  textio::endWrite();
}

// The tables hold 500 records; a count outside 1 to 500 ends the run once
// nothing more can be read safely, naming the count as read.
[[noreturn]] void countOutOfRange(int count, const std::string& fileName) {
  textio::FailureReportMessage(101, "record count " + std::to_string(count) +
                                        " out of range 1 to 500, unit 7, file " + fileName);
}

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

// The bytes that the first reading of the run took, and whether its last
// record ended at the end of the file.
std::string firstReadingBytes;
bool firstReadingKept = false;
bool firstReadingEndsAtFileEnd = false;

}  // namespace

void readMapFile(bool firstReading) {
  RunTables& t = tables;
  textio::connectFile(MapUnit, std::string_view(t.InputPath, PathLength), "old");
  if (firstReading) {
    firstReadingKept = false;
    textio::keepBytesRead(MapUnit);
  } else if (std::exchange(firstReadingKept, false) &&
             textio::fileStartsWith(MapUnit, firstReadingBytes, firstReadingEndsAtFileEnd)) {
    // The file still holds what the first reading took: its statements would
    // read the same count and store the same labels and channel values into
    // the tables that hold them, and the same failures cannot arise, so only
    // the count line is left to write.
    printCountLine(t.RecordCount);
    textio::releaseFile(MapUnit);
    return;
  }

  textio::beginRead(MapUnit);
  textio::readInteger(t.RecordCount);
  textio::endRead();
  printCountLine(t.RecordCount);

  const int count = t.RecordCount;  // the trip count is taken once
  for (int r = 1; r <= count; ++r) {
    if (r > MaxRecords) countOutOfRange(count, textio::connectedFileName(MapUnit));
    RawRecord& record = t.RawRecordTable[r - 1];
    textio::beginRead(MapUnit);
    textio::readInteger(record.label);
    textio::endRead();
    textio::beginRead(MapUnit);
    textio::readIntegers(record.channels, ChannelCount);
    textio::endRead();
  }

  const std::string fileName = textio::connectedFileName(MapUnit);
  if (firstReading)
    firstReadingKept = textio::takeBytesRead(MapUnit, firstReadingBytes, firstReadingEndsAtFileEnd);
  textio::releaseFile(MapUnit);

  if (firstReading) {
    const std::string done = textio::programText("を読み込みました。");
    textio::beginWrite();
    textio::writeText(t.InputPath, PathLength);
    textio::writeText(done.data(), static_cast<int>(done.size()));
    textio::endWrite();
    // With no records there is nothing to analyse: the means would divide
    // 0 by 0 and every later figure would be meaningless.
    if (count <= 0) countOutOfRange(count, fileName);
  }
}

namespace {

[[gnu::always_inline]] inline void buildLeadMatrixRows() {
  RunTables& t = tables;
  for (int r = 1; r <= t.RecordCount; ++r) {
    const std::int32_t* channels = t.RawRecordTable[r - 1].channels;
    float* leads = &t.LeadMatrix[(r - 1) * LeadCount];
    copyRuns(channels, leads, std::make_index_sequence<RunCount>());
  }
}
[[gnu::target("avx512f")]] void buildLeadMatrixAvx512() { buildLeadMatrixRows(); }
[[gnu::target("avx2")]] void buildLeadMatrixAvx2() { buildLeadMatrixRows(); }
void buildLeadMatrixScalar() { buildLeadMatrixRows(); }

// Each lead centred on its own mean, rounded once per value.
[[gnu::always_inline]] inline void centreRows(int n) {
  RunTables& t = tables;
  for (int r = 1; r <= n; ++r) {
    float* record = &t.LeadMatrix[(r - 1) * LeadCount];
    for (int k = 0; k < LeadCount; ++k)
      record[k] = static_cast<float>(static_cast<double>(record[k]) - t.CentringMeans[k]);
  }
}
[[gnu::target("avx512f")]] void centreRowsAvx512(int n) { centreRows(n); }
[[gnu::target("avx2")]] void centreRowsAvx2(int n) { centreRows(n); }
void centreRowsScalar(int n) { centreRows(n); }

}  // namespace

// The same loops compiled for each instruction set; a conversion or a
// subtraction and its rounding give the same bits on every one.
void buildLeadMatrix() {
  switch (vectorLevel()) {
    case VectorLevel::Avx512: return buildLeadMatrixAvx512();
    case VectorLevel::Avx2: return buildLeadMatrixAvx2();
    case VectorLevel::Scalar: return buildLeadMatrixScalar();
  }
}

// The leads' sums run side by side (sumLeads), each still over the records in
// ascending order and rounded after every addition.
void centreLeads() {
  RunTables& t = tables;
  const int n = t.RecordCount;
  float s[LeadCount];
  sumLeads(t.LeadMatrix, n, s);
  for (int k = 0; k < LeadCount; ++k)
    t.CentringMeans[k] = static_cast<float>(static_cast<double>(s[k]) / n);
  switch (vectorLevel()) {
    case VectorLevel::Avx512: return centreRowsAvx512(n);
    case VectorLevel::Avx2: return centreRowsAvx2(n);
    case VectorLevel::Scalar: return centreRowsScalar(n);
  }
}

}  // namespace driver
