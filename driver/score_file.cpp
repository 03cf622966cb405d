// The score file: its records and their writing.
#include "arith/exact_arithmetic.h"  // first: it governs how the rest compiles

#include <string>
#include <string_view>

#include "driver/results.h"
#include "driver/steps.h"
#include "driver/tables.h"
#include "textio/connection.h"
#include "textio/fixed_fields.h"
#include "textio/free_form_writer.h"
#include "textio/program_text.h"
#include "textio/units.h"

namespace driver {
namespace {

using textio::ScoreUnit;

// A score record without its line end: 42 characters.
constexpr std::size_t ScoreRecordLength = 5 + 1 + 8 + 3 * (1 + 8) + 1;

// The record of one map record, laid out at `text` (ScoreRecordLength bytes).
std::string_view layOutScoreRecord(char* text, int record, int label, float share1, float share2,
                                   float share3) {
  char* at = textio::putIntegerField(text, record, 5);
  *at++ = '\t';
  at = textio::putIntegerField(at, label, 8);
  for (float share : {share1, share2, share3}) {
    *at++ = '\t';
    at = textio::putFixedField(at, share, 8, 4);
  }
  *at++ = '\t';  // the TAB before the fourth fixed-point field, for which no value is left
  return std::string_view(text, static_cast<std::size_t>(at - text));
}

// The records of a score file, each laid out in turn (in one buffer) and
// handed to `put` without its line end: record r of `count`, with the label
// labelOf(r) and its three shares, P(r, k) at shares[(k-1)*500 + (r-1)].
template <class LabelOf, class Put>
void layOutScoreRecords(int count, LabelOf labelOf, const float* shares, Put put) {
  char text[ScoreRecordLength];
  for (int r = 1; r <= count; ++r) {
    const float* p = &shares[r - 1];
    put(layOutScoreRecord(text, r, labelOf(r), p[0], p[MaxRecords], p[2 * MaxRecords]));
  }
}

// The score file's records of a run's tables (after the second reading),
// and of finished results.
template <class Put>
void scoreRecordsOf(const RunTables& t, Put put) {
  layOutScoreRecords(t.RecordCount, [&](int r) { return t.RawRecordTable[r - 1].label; }, t.ScoreRatioTable, put);
}
template <class Put>
void scoreRecordsOf(const ResultTables& results, Put put) {
  layOutScoreRecords(results.RecordCount, [&](int r) { return results.Labels[r - 1]; }, results.Shares, put);
}

// The records written through the score file's unit, which is connected.
template <class Source>
void writeScoreRecords(const Source& source) {
  scoreRecordsOf(source, [](std::string_view record) { textio::writeFileRecord(ScoreUnit, record); });
}

}  // namespace

std::string scoreRecord(int record, int label, float share1, float share2, float share3) {
  char text[ScoreRecordLength];
  return std::string(layOutScoreRecord(text, record, label, share1, share2, share3));
}

std::string scoreFileBytes(const RunTables& t) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(t.RecordCount) * (ScoreRecordLength + 2));
  scoreRecordsOf(t, [&](std::string_view record) { textio::appendFileRecord(bytes, record); });
  return bytes;
}

void writePathField(const std::string& name) {
  textio::writeText(name.data(), static_cast<int>(name.size()));
  static const std::string blanks(PathLength, ' ');
  if (name.size() < PathLength) textio::writeText(blanks.data(), PathLength - static_cast<int>(name.size()));
}

void writeScoreFile(RunTables& t) {
  readMapFile(t, false);

  const std::string made = textio::programText("を作成しました。");
  textio::beginWrite();
  if (t.HostFiles != nullptr)
    writePathField(t.HostFiles->outputName);
  else
    textio::writeText(t.OutputPath, PathLength);
  textio::writeText(made.data(), static_cast<int>(made.size()));
  textio::endWrite();

  // A batch run's score file is written under a temporary name and put in
  // place when it is complete; the interactive run's where it is.
  if (t.HostFiles != nullptr)
    textio::connectReplacement(ScoreUnit, t.HostFiles->outputPath, t.HostFiles->outputName);
  else
    textio::connectFile(ScoreUnit, std::string_view(t.OutputPath, PathLength),
                        textio::FileStatus::Unknown);
  writeScoreRecords(t);
  textio::releaseFile(ScoreUnit);
}

void writeScoreFileOf(const ResultTables& results, const std::string& hostPath,
                      const std::string& reportName) {
  textio::connectReplacement(ScoreUnit, hostPath, reportName);
  writeScoreRecords(results);
  textio::releaseFile(ScoreUnit);
}

}  // namespace driver
