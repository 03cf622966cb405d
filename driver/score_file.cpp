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

namespace driver {
namespace {

constexpr int ScoreUnit = 8;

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

}  // namespace

std::string scoreRecord(int record, int label, float share1, float share2, float share3) {
  char text[ScoreRecordLength];
  return std::string(layOutScoreRecord(text, record, label, share1, share2, share3));
}

std::string scoreFileBytes(const RunTables& t) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(t.RecordCount) * (ScoreRecordLength + 2));
  char text[ScoreRecordLength];
  for (int r = 1; r <= t.RecordCount; ++r) {
    const float* p = &t.ScoreRatioTable[r - 1];
    bytes.append(layOutScoreRecord(text, r, t.RawRecordTable[r - 1].label, p[0], p[MaxRecords],
                                   p[2 * MaxRecords]));
    bytes.append("\r\n");
  }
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
  const int n = t.RecordCount;
  char text[ScoreRecordLength];  // one line, laid out again for every record
  for (int r = 1; r <= n; ++r) {
    const float* p = &t.ScoreRatioTable[r - 1];
    textio::writeFileRecord(ScoreUnit, layOutScoreRecord(text, r, t.RawRecordTable[r - 1].label,
                                                         p[0], p[MaxRecords], p[2 * MaxRecords]));
  }
  textio::releaseFile(ScoreUnit);
}

void writeScoreFileOf(const ResultTables& results, const std::string& hostPath,
                      const std::string& reportName) {
  textio::connectReplacement(ScoreUnit, hostPath, reportName);
  char text[ScoreRecordLength];
  for (int r = 1; r <= results.RecordCount; ++r) {
    const float* p = &results.Shares[r - 1];
    textio::writeFileRecord(ScoreUnit, layOutScoreRecord(text, r, results.Labels[r - 1], p[0],
                                                         p[MaxRecords], p[2 * MaxRecords]));
  }
  textio::releaseFile(ScoreUnit);
}

}  // namespace driver
