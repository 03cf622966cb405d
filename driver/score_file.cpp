// The shares of the first three component scores, and the score file.
#include <cmath>
#include <string>

#include "driver/steps.h"
#include "driver/tables.h"
#include "textio/connection.h"
#include "textio/fixed_fields.h"
#include "textio/free_form_writer.h"
#include "textio/program_text.h"

namespace driver {
namespace {

constexpr int ScoreUnit = 8;

// The score of record r on component k: the eigenvector of k (column k of
// the CovarianceMatrix) against the centred leads of r, summed over the
// leads in ascending order and rounded after every term.
float componentScore(int r, int k) {
  const float* vector = &tables.CovarianceMatrix[(k - 1) * LeadCount];
  const float* leads = &tables.LeadMatrix[(r - 1) * LeadCount];
  float score = 0.0f;
  for (int j = 0; j < LeadCount; ++j)
    score = static_cast<float>(static_cast<double>(vector[j]) * leads[j] + score);
  return score;
}

}  // namespace

void computeScoreRatios() {
  RunTables& t = tables;
  const int n = t.RecordCount;
  for (int r = 1; r <= n; ++r) {
    t.ScoreMagnitudeSum = 0.0f;
    for (int k = 1; k <= LeadCount; ++k) {
      t.ComponentScore = componentScore(r, k);
      t.ScoreMagnitudeSum = static_cast<float>(std::fabs(static_cast<double>(t.ComponentScore)) +
                                               t.ScoreMagnitudeSum);
    }
    for (int k = 1; k <= ScoredComponents; ++k) {
      t.ComponentScore = componentScore(r, k);
      t.ScoreRatioTable[(k - 1) * MaxRecords + (r - 1)] = static_cast<float>(
          std::fabs(static_cast<double>(t.ComponentScore)) / t.ScoreMagnitudeSum);
    }
  }
}

std::string scoreRecord(int record, int label, float share1, float share2, float share3) {
  std::string line = textio::integerField(record, 5);
  line += '\t';
  line += textio::integerField(label, 8);
  for (float share : {share1, share2, share3}) {
    line += '\t';
    line += textio::fixedField(share, 8, 4);
  }
  line += '\t';  // the TAB before the fourth fixed-point field, for which no value is left
  return line;
}

void writeScoreFile() {
  RunTables& t = tables;
  readMapFile(false);

  const std::string made = textio::programText("を作成しました。");
  textio::beginWrite();
  textio::writeText(t.OutputPath, PathLength);
  textio::writeText(made.data(), static_cast<int>(made.size()));
  textio::endWrite();

  textio::connectFile(ScoreUnit, std::string_view(t.OutputPath, PathLength),
                      textio::FileStatus::Unknown);
  const int n = t.RecordCount;
  for (int r = 1; r <= n; ++r) {
    const float* p = &t.ScoreRatioTable[r - 1];
    textio::writeFileRecord(ScoreUnit, scoreRecord(r, t.RawRecordTable[r - 1].label, p[0],
                                                   p[MaxRecords], p[2 * MaxRecords]));
  }
  textio::releaseFile(ScoreUnit);
}

}  // namespace driver
