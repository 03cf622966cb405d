// The archive summary (--table FILE): a table of a whole batch, one CSV row
// per map file, in the order given, with the run's main figures, so that an archive reads
// into pandas or R in one line. UTF-8, LF line ends, fields quoted as
// RFC 4180 has it where they need it (a path or a message with a comma, a
// double quote or a line end), reals as in the result files.
#pragma once

#include <string>
#include <string_view>

#include "driver/tables.h"
#include "results/archive_check.h"

namespace driver {

// path,kind,records,status,message,total,ratio1,ratio2,ratio3,
// cumulative1,cumulative2,cumulative3,mean_share1,mean_share2,mean_share3;
// `checked` (--check): then check.
std::string summaryHeader(bool checked = false);

// The check column of a checked file's row (one that appendSummaryRow
// ended): same, differs or no score file; empty for a file that failed
// (`check` nullptr).
void appendCheckField(std::string& row, const CheckOutcome* check);

// The row of one file: its path as given (host text), its kind (AtKind,
// SttKind) and, after a failure, the failure's number and message (code page
// 932); after success (`failureNumber` 0) the figures of the run's tables:
// the record count of the score file, the total of the eigenvalues, the
// ratio and cumulative ratio of components 1 to 3 as the contribution
// report gives them, and the mean of each of the three shares over the
// records (summed in double in record order, divided by the count, rounded
// to single precision). After a failure the figures are left empty.
void appendSummaryRow(std::string& text, std::string_view hostPath, int kind, int failureNumber,
                      std::string_view message, const RunTables& t);

// The figures of a successful file's row, as the row writes them: the
// record count, the total, the ratio and cumulative ratio of components 1
// to 3 formed from the total as the contribution report forms them, and
// the mean of each share.
struct SummaryFigures {
  int records = 0;
  float total = 0.0f;
  float ratios[ScoredComponents] = {};
  float cumulative[ScoredComponents] = {};
  float meanShares[ScoredComponents] = {};
};
// From a run's tables; or from the eigenvalues, their total and the shares
// of `records` records (share k of record r at shares[k * componentStride +
// r * recordStride]) kept elsewhere (the Python module's results).
SummaryFigures summaryFigures(const RunTables& t);
SummaryFigures summaryFigures(int records, float total, const float* eigenvalues, const float* shares,
                              int componentStride, int recordStride);
// The row of one file from its figures (read only after success).
void appendSummaryRow(std::string& text, std::string_view hostPath, int kind, int failureNumber,
                      std::string_view message, const SummaryFigures& figures);

// A path or a message as the summary holds it (its field unquoted): host
// text, or UTF-8, in which each byte that does not begin or continue a
// well-formed character becomes U+FFFD.
std::string summaryText(std::string_view text);

}  // namespace driver
