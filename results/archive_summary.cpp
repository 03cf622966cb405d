/*
 * Builds the CSV text of a batch summary, each row appended to a string the caller holds. A row
 * after success takes its numbers from SummaryFigures, formed from a run's tables or from plain
 * arrays; a row after a failure carries a number and message instead. Paths and messages pass
 * through summaryText, which makes them well-formed UTF-8, and then appendField, which quotes
 * them. appendCheckField reopens a finished row, so it must follow appendSummaryRow.
 */
#include "arith/exact_arithmetic.h"  // first: it governs how the rest compiles

#include "results/archive_summary.h"

#include "driver/contribution.h"
#include "driver/map_naming.h"
#include "results/results_csv.h"
#include "textio/result_file.h"

namespace driver {
namespace {

void appendField(std::string& text, std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    text += field;
    return;
  }
  text += '"';
  for (char c : field) {
    // An inner quote is doubled: a"b becomes "a""b".
    if (c == '"') text += '"';
    text += c;
  }
  text += '"';
}

}  // namespace

std::string summaryText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // Length 0 marks a byte that cannot lead: a continuation byte, 0xC0 and 0xC1 (overlong ASCII),
    // or 0xF5 and above.
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                                           : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    bool valid = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) valid = (static_cast<unsigned char>(text[i + k]) >> 6) == 0x2;
    if (valid && length == 3) {
      const auto second = static_cast<unsigned char>(text[i + 1]);
      // Refuses overlong forms of code points below U+0800, and the surrogates U+D800 to U+DFFF.
      valid = !(lead == 0xE0 && second < 0xA0) && !(lead == 0xED && second >= 0xA0);
    }
    if (valid && length == 4) {
      const auto second = static_cast<unsigned char>(text[i + 1]);
      // Refuses overlong forms of code points below U+10000, and values above U+10FFFF.
      valid = !(lead == 0xF0 && second < 0x90) && !(lead == 0xF4 && second >= 0x90);
    }
    if (valid) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      out += "\xEF\xBF\xBD";
      // Just one byte is passed over, so the next is tested afresh: E3 81 41 gives two U+FFFD and
      // then "A".
      ++i;
    }
  }
  return out;
}

std::string summaryHeader(bool checked) {
  return std::string("path,kind,records,status,message,total,ratio1,ratio2,ratio3,cumulative1,cumulative2,"
                     "cumulative3,mean_share1,mean_share2,mean_share3") +
         (checked ? ",check\n" : "\n");
}

void appendCheckField(std::string& row, const CheckOutcome* check) {
  // The row's newline comes off so that the new column joins the same line, and is put back at the
  // end.
  if (!row.empty() && row.back() == '\n') row.pop_back();
  row += ',';
  if (check != nullptr) {
    switch (check->verdict) {
      case CheckOutcome::Verdict::Same: row += "same"; break;
      case CheckOutcome::Verdict::Differs: row += "differs"; break;
      case CheckOutcome::Verdict::NoScoreFile: row += "no score file"; break;
    }
  }
  row += '\n';
}

SummaryFigures summaryFigures(int records, float total, const float* eigenvalues, const float* shares,
                              int componentStride, int recordStride) {
  SummaryFigures f;
  f.records = records;
  f.total = total;
  // The ratios as the contribution report forms them from the total.
  formContributionRatios(eigenvalues, total, ScoredComponents, f.ratios, f.cumulative);
  for (int k = 0; k < ScoredComponents; ++k) {
    double sum = 0.0;
    // The strides let one loop serve either layout. With the run's tables, share k of record r is
    // at k * MaxRecords + r.
    for (int r = 0; r < records; ++r) sum += shares[k * componentStride + r * recordStride];
    f.meanShares[k] = static_cast<float>(sum / records);
  }
  return f;
}

SummaryFigures summaryFigures(const RunTables& t) {
  return summaryFigures(t.RecordCount, t.EigenvalueTotal, t.Eigenvalues, t.ScoreRatioTable, MaxRecords, 1);
}

void appendSummaryRow(std::string& text, std::string_view hostPath, int kind, int failureNumber,
                      std::string_view message, const SummaryFigures& f) {
  appendField(text, summaryText(hostPath));
  text += ',';
  text += kindName(kind);
  text += ',';
  if (failureNumber != 0) {
    text += ',';
    text += std::to_string(failureNumber);
    text += ',';
    appendField(text, summaryText(textio::utf8Text(message)));
    // These commas keep the places of the ten figures, total to mean_share3, so a failed row has
    // as many columns as a successful one.
    text += ",,,,,,,,,,\n";
    return;
  }
  text += std::to_string(f.records);
  text += ",0,,";
  appendCsvReal(text, f.total);
  for (float ratio : f.ratios) {
    text += ',';
    appendCsvReal(text, ratio);
  }
  for (float ratio : f.cumulative) {
    text += ',';
    appendCsvReal(text, ratio);
  }
  for (float share : f.meanShares) {
    text += ',';
    appendCsvReal(text, share);
  }
  text += '\n';
}

void appendSummaryRow(std::string& text, std::string_view hostPath, int kind, int failureNumber,
                      std::string_view message, const RunTables& t) {
  // After a failure the tables are not read; blank figures go in their place, and the row ignores
  // them.
  appendSummaryRow(text, hostPath, kind, failureNumber, message,
                   failureNumber != 0 ? SummaryFigures{} : summaryFigures(t));
}

}  // namespace driver
