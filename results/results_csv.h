// The result tables as CSV text: UTF-8, LF line ends, a header row, fields
// as RFC 4180 has them (none of them needs quoting). Every real value is the
// shortest decimal that reads back to the same single-precision value, with
// ".0" after a whole number so that it reads as a real, never as an integer;
// values that are not finite are NaN, Inf and -Inf.
#pragma once

#include <string>

#include "driver/results.h"

namespace driver {

// One real value as it stands in the CSV files.
void appendCsvReal(std::string& text, float value);

// component,eigenvalue,ratio,cumulative: 60 rows.
std::string eigenCsv(const ResultTables& results);
// lead,channel,c1,...,c60: 60 rows, row j holding element j of every eigenvector.
std::string loadingsCsv(const ResultTables& results);
// record,label,score1,...,score60: one row per record.
std::string scoresCsv(const ResultTables& results);
// record,label,share1,share2,share3: one row per record, the shares of the
// score file before their layout in 4 decimals.
std::string sharesCsv(const ResultTables& results);
// lead,channel,mean,sd: 60 rows.
std::string leadsCsv(const ResultTables& results);

// Every CSV file of --export, in the order they are written: the end of its
// name ("eigen.csv", after NAME.at. or NAME.stt.) and its text. Whatever
// exports the results (a run, the batch, the Python module) takes them from
// here, so that they are the same bytes everywhere.
struct CsvFile {
  const char* what;
  std::string (*text)(const ResultTables& results);
};
extern const CsvFile CsvFiles[5];

}  // namespace driver
