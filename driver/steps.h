// The steps of a run, in the order the main program takes them. Each works
// on the run's tables (driver/tables.h), passed by reference: the runs of a
// batch each have their own.
#pragma once

#include <string>

#include "driver/tables.h"

namespace driver {

struct ResultTables;

// Banner, the two questions, their replies, and the two paths.
void askForMapFile(RunTables& t);
// WorkPath, InputPath and OutputPath from DataKind, InputSuffix and MapName.
void composePaths(RunTables& t);

// The steps after the dialogue, from the first reading of the map data file
// to the score file: those of an interactive run and of each file of a batch.
void analyseMapFile(RunTables& t);
// The same steps up to the score shares, without the second reading and the
// score file; and those that follow the reading, from the records in the
// RawRecordTable on. Where componentScores is given, every component score of
// every record is kept there as the shares are formed (record r, component k
// at [(r-1)*60 + (k-1)]).
void analyseMapData(RunTables& t, float* componentScores = nullptr);
void analyseRecordTable(RunTables& t, float* componentScores = nullptr);

// One reading of the map data file into RecordCount and the RawRecordTable,
// with the count line; the first reading also prints the file line.
void readMapFile(RunTables& t, bool firstReading);
// The 60 kept channels of every record into the LeadMatrix, then each lead
// centred on its mean over the records.
void buildLeadMatrix(RunTables& t);
void centreLeads(RunTables& t);

// The sum of every lead of a 60 x n lead table over the records, in
// ascending order and rounded to single precision after every addition.
void sumLeads(const float* leads, int n, float* totals);

// Lead means, standard deviations (divisor n) and the 60 x 60 covariance of
// the leads, from a 60 x n table of leads with leading dimension 60.
void CR(const float* leads, float* means, float* deviations, float* covariance, const int& n);
// Whether the operands rule out every case in which rounding a sum by
// splitting (driver/split_rounding.h) differs from converting it: for CR's
// covariance sums, and for the score sums of the records in the tables.
bool covarianceMaySplit(const float* leads, const float* means, int n);
bool scoresMaySplit(const RunTables& t, int n);

// HOQRVS on the covariance matrix, then the contribution report.
void decomposeAndReport(RunTables& t);

// The shares of the first three component scores of every record; where
// componentScores is given, all 60 scores of every record are kept there too
// (record r, component k at [(r-1)*60 + (k-1)]).
void computeScoreRatios(RunTables& t, float* componentScores = nullptr);
// The score file: the second reading, the announcement, the records.
void writeScoreFile(RunTables& t);
// A batch run's path in the file line and the announcement line: where the
// interactive run writes the 32 characters of its path, the path as shown
// (code page 932), filled with blanks to 32 characters when shorter.
void writePathField(const std::string& name);

// The score file of finished results (their labels and shares) at a host
// path, written under a temporary name and put in place when complete, as a
// batch run's is; failure reports name it by `reportName` (code page 932).
void writeScoreFileOf(const ResultTables& results, const std::string& hostPath,
                      const std::string& reportName);
// The bytes of the score file that writeScoreFile writes from the tables
// (after the second reading), every record ended by CR LF.
std::string scoreFileBytes(const RunTables& t);

// One line of the score file, without its line end.
std::string scoreRecord(int record, int label, float share1, float share2, float share3);

}  // namespace driver
