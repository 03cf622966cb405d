// The table of a whole batch (--table FILE): one CSV row per map file, in
// the order given, with the run's main figures, so that an archive reads
// into pandas or R in one line. UTF-8, LF line ends, fields quoted as
// RFC 4180 has it where they need it (a path or a message with a comma, a
// double quote or a line end), reals as in the result files.
#pragma once

#include <string>
#include <string_view>

#include "driver/tables.h"

namespace driver {

// path,kind,records,status,message,total,ratio1,ratio2,ratio3,
// cumulative1,cumulative2,cumulative3,mean_share1,mean_share2,mean_share3
std::string tableHeader();

// The row of one file: its path as given (host text), its kind (1 AT,
// 2 STT) and, after a failure, the failure's number and message (code page
// 932); after success (`failureNumber` 0) the figures of the run's tables:
// the record count of the score file, the total of the eigenvalues, the
// ratio and cumulative ratio of components 1 to 3 as the contribution
// report gives them, and the mean of each of the three shares over the
// records (summed in double in record order, divided by the count, rounded
// to single precision). After a failure the figures are left empty.
void appendTableRow(std::string& text, std::string_view hostPath, int kind, int failureNumber,
                    std::string_view message, const RunTables& t);

// The figures of a successful file's row, as the row writes them: the
// record count, the total, the ratio and cumulative ratio of components 1
// to 3 formed from the total as the contribution report forms them, and
// the mean of each share.
struct TableFigures {
  int records = 0;
  float total = 0.0f;
  float ratios[ScoredComponents] = {};
  float cumulative[ScoredComponents] = {};
  float meanShares[ScoredComponents] = {};
};
// From a run's tables; or from the eigenvalues, their total and the shares
// of `records` records (share k of record r at shares[k * componentStride +
// r * recordStride]) kept elsewhere.
TableFigures tableFigures(const RunTables& t);
TableFigures tableFigures(int records, float total, const float* eigenvalues, const float* shares,
                          int componentStride, int recordStride);
// The row of one file from its figures (used only after success).
void appendTableRow(std::string& text, std::string_view hostPath, int kind, int failureNumber,
                    std::string_view message, const TableFigures& figures);

// A path or a message as the table holds it (its field unquoted): host
// text, or UTF-8, in which each byte that does not begin or continue a
// well-formed character becomes U+FFFD.
std::string tableText(std::string_view text);

// The number and message of a failure report as a batch run gathers it
// ("vorlan4: severe (29): file not found, ..."): 0 and nothing where it
// holds none.
int reportedFailure(std::string_view report, std::string& message);

}  // namespace driver
