// The steps of a run, in the order the main program takes them. Each works
// on the run's tables (driver/tables.h).
#pragma once

#include <string>

namespace driver {

// Banner, the two questions, their replies, and the two paths.
void askForMapFile();
// WorkPath, InputPath and OutputPath from DataKind, InputSuffix and MapName.
void composePaths();

// One reading of the map data file into RecordCount and the RawRecordTable,
// with the count line; the first reading also prints the file line.
void readMapFile(bool firstReading);
// The 60 kept channels of every record into the LeadMatrix, then each lead
// centred on its mean over the records.
void buildLeadMatrix();
void centreLeads();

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
bool scoresMaySplit(int n);

// HOQRVS on the covariance matrix, then the contribution report.
void decomposeAndReport();

// The shares of the first three component scores of every record.
void computeScoreRatios();
// The score file: the second reading, the announcement, the records.
void writeScoreFile();
// One line of the score file, without its line end.
std::string scoreRecord(int record, int label, float share1, float share2, float share3);

}  // namespace driver
