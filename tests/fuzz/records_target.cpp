// The analysis of records in memory, the entry behind the Python module's
// analyse_records, on arbitrary record counts, kinds, labels and channel
// values. A count outside 1 to 500 or a kind other than AT and STT must be
// refused before anything runs. Any other records must give, bit for bit,
// what the same records written as a map file give: the same status (a
// failure only where the file fails with the same number) and the same
// results; and, when they analyse, the score file saved from them must be
// the bytes that a batch run of the file writes.
//
// The bytes: the instruction set; the kind; two bytes for the record count;
// the kind of labels; then two bytes for each channel value, record by
// record (the first byte the kind of value, as in the solver's target).
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/analysis.h"
#include "app/batch.h"
#include "app/command_line.h"
#include "fuzz/fuzz_support.h"
#include "platform/console.h"

namespace {

using fuzz_support::finding;

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::int32_t word() {
    std::uint32_t w = 0;
    for (int i = 0; i < 4; ++i) w = w << 8 | byte();
    return static_cast<std::int32_t>(w);
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

int kindOf(std::uint8_t byte) {
  static const int others[] = {0, 3, -1, INT_MIN, INT_MAX};
  if (byte % 4 == 0) return driver::AtKind;
  if (byte % 4 == 1) return driver::SttKind;
  if (byte % 4 == 2) return byte & 4 ? driver::SttKind : driver::AtKind;
  return others[(byte >> 2) % 5];
}

int countOf(std::uint8_t low, std::uint8_t high) {
  static const int refused[] = {0, -1, 501, INT_MIN, INT_MAX, 1000};
  // Most inputs small, as they are quick; one in sixteen each of any count,
  // the last few counts, counts about the number of leads, refused counts.
  switch (high % 16) {
    case 12: return 1 + (low | (high >> 4) << 8) % 500;
    case 13: return 500 - low % 4;
    case 14: return 60 + low % 4 - 2;
    case 15: return refused[low % 6];
    default: return 1 + low % 12;
  }
}

// One channel value: the kind byte chooses small integers, large ones, the
// ends of the 32-bit range, repeats or any 32-bit pattern.
std::int32_t value(Bytes& in, std::int32_t previous) {
  const std::uint8_t kind = in.byte();
  const std::uint8_t v = in.byte();
  const int small = (kind & 0x1F) * 256 + v;  // 0 .. 8191
  switch (kind >> 5) {
    case 0: case 1: return small - 4096;
    case 2: return (v & 1 ? -1 : 1) * (1 << (small % 31));
    case 3: return previous;
    case 4: return v & 1 ? INT_MIN + (v >> 1) : INT_MAX - (v >> 1);
    case 5: return in.word();
    case 6: return 0;
    default: return (small - 4096) * 100003;
  }
}

std::string mapFile(const std::vector<std::int32_t>& labels, const std::vector<std::int32_t>& channels) {
  std::string text = std::to_string(labels.size()) + "\n";
  for (std::size_t r = 0; r < labels.size(); ++r) {
    text += std::to_string(labels[r]) + "\n";
    for (int c = 0; c < driver::ChannelCount; ++c) {
      if (c) text += ' ';
      text += std::to_string(channels[r * driver::ChannelCount + c]);
    }
    text += "\n";
  }
  return text;
}

bool sameBytes(const void* a, const void* b, std::size_t size) { return std::memcmp(a, b, size) == 0; }

// The results of the records against those of the file: every table, the
// rows of the records only.
bool sameResults(const driver::ResultTables& a, const driver::ResultTables& b, int n) {
  using driver::LeadCount;
  const auto rows = static_cast<std::size_t>(n);
  bool same = a.DataKind == b.DataKind && a.RecordCount == b.RecordCount &&
              sameBytes(a.Eigenvalues, b.Eigenvalues, sizeof a.Eigenvalues) &&
              sameBytes(a.ContributionRatios, b.ContributionRatios, sizeof a.ContributionRatios) &&
              sameBytes(a.CumulativeRatios, b.CumulativeRatios, sizeof a.CumulativeRatios) &&
              sameBytes(a.Loadings, b.Loadings, sizeof a.Loadings) &&
              sameBytes(a.CentringMeans, b.CentringMeans, sizeof a.CentringMeans) &&
              sameBytes(a.LeadDeviations, b.LeadDeviations, sizeof a.LeadDeviations) &&
              sameBytes(a.Labels, b.Labels, rows * sizeof a.Labels[0]) &&
              sameBytes(a.ComponentScores, b.ComponentScores, rows * LeadCount * sizeof(float));
  for (int k = 0; k < driver::ScoredComponents; ++k)
    same = same && sameBytes(&a.Shares[k * driver::MaxRecords], &b.Shares[k * driver::MaxRecords], rows * sizeof(float));
  return same;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto fromRecords = std::make_unique<driver::AnalysisWorkspace>();
  static const auto fromFile = std::make_unique<driver::AnalysisWorkspace>();
  Bytes in(data, size);
  fuzz_support::useLevelOf(in.byte());
  const int kind = kindOf(in.byte());
  const std::uint8_t low = in.byte();
  const int count = countOf(low, in.byte());
  const std::uint8_t labelKind = in.byte();

  // The records: at least one, so that a refused count is still given data.
  const int n = count >= 1 && count <= driver::MaxRecords ? count : 3;
  std::vector<std::int32_t> labels(static_cast<std::size_t>(n));
  for (int r = 0; r < n; ++r) {
    switch (labelKind % 4) {
      case 0: labels[r] = r + 1; break;
      case 1: labels[r] = in.word(); break;
      case 2: labels[r] = r % 2 ? INT_MIN : INT_MAX; break;
      default: labels[r] = 100000000 + r * 7 - (labelKind >> 2); break;
    }
  }
  std::vector<std::int32_t> channels(static_cast<std::size_t>(n) * driver::ChannelCount);
  std::int32_t previous = 1;
  for (std::int32_t& channel : channels) channel = previous = value(in, previous);

  textio::RunOutput recordsOutput;
  const int status =
      driver::analyseRecords(*fromRecords, labels.data(), channels.data(), count, kind, recordsOutput);
  const std::string where = std::to_string(count) + " records of kind " + std::to_string(kind);
  const bool refused = count < 1 || count > driver::MaxRecords || (kind != driver::AtKind && kind != driver::SttKind);
  if (refused) {
    if (status != driver::RecordsRefused) finding(where + " analysed, status " + std::to_string(status));
    return 0;
  }
  if (status == driver::RecordsRefused) finding(where + " refused");

  const fuzz_support::MemoryConsole console("");
  const auto folder = fuzz_support::scratchDrive() / "records";
  std::filesystem::create_directories(folder);
  const std::string path = (folder / (kind == driver::AtKind ? "r.txt" : "r.stt")).string();
  const std::string scores = (folder / (kind == driver::AtKind ? "r.pct" : "r.pcs")).string();
  const std::string saved = (folder / "saved.pct").string();
  std::filesystem::remove(scores);
  std::filesystem::remove(saved);
  fuzz_support::writeHostFile(path, mapFile(labels, channels));
  textio::RunOutput fileOutput;
  const int fileStatus = driver::analyseFile(*fromFile, path, kind, fileOutput);
  if (static const bool show = std::getenv("VORLAN4_FUZZ_SHOW") != nullptr; show)
    std::fprintf(stderr, "%s: status %d, as a file %d\n", where.c_str(), status, fileStatus);
  if (fileStatus != status)
    finding(where + ": status " + std::to_string(status) + ", as a file " + std::to_string(fileStatus));
  if (status != 0) return 0;
  if (!sameResults(fromRecords->results, fromFile->results, n)) finding(where + ": other results than the file's");

  // The score file saved from the records, against a batch run's.
  textio::RunOutput saveOutput;
  if (const int saveStatus = driver::saveScoreFile(*fromRecords, fromRecords->results, saved, saveOutput))
    finding(where + ": saving the score file ended with " + std::to_string(saveStatus));
  const char* const argv[] = {"vorlan4", "-q", "-j", "1", path.c_str(), nullptr};
  std::string problem;
  int batchStatus;
  {
    const fuzz_support::StandardStreams streams("/dev/null", folder / "stderr");
    batchStatus = driver::runBatch(driver::parseCommandLine(5, argv), problem);
  }
  if (batchStatus != 0) finding(where + ": the batch run of the file ended with " + std::to_string(batchStatus));
  if (fuzz_support::readHostFile(saved) != fuzz_support::readHostFile(scores))
    finding(where + ": the score file saved from the records is not the batch's");
  return 0;
}
