// The tables and fields of a run. They are sized for the largest case, live
// for the whole run and start with every byte zero, as static storage does:
// a text field that is never assigned holds NUL characters, not blanks.
#pragma once

#include <cstdint>
#include <string>

namespace driver {

constexpr int MaxRecords = 500;
constexpr int ChannelCount = 64;
constexpr int LeadCount = 60;
constexpr int ScoredComponents = 3;
constexpr int PathLength = 32;
constexpr int MapNameLength = 12;
constexpr int WorkPathLength = 30;

// The four channels of a record that are not leads.
constexpr int ExcludedChannels[4] = {25, 32, 39, 46};

struct RawRecord {
  std::int32_t label;
  std::int32_t channels[ChannelCount];  // channel c at [c - 1]
};

// The files of a batch run, named by host paths: the paths as given, and as
// the console lines and failure reports show them (code page 932).
struct HostFileNames {
  std::string inputPath, outputPath;
  std::string inputName, outputName;
};

// A run's tables: the work arrays and fields that its steps fill, one after
// another (the results formed from them are ResultTables, driver/results.h;
// the CSV files of --export and the archive summary of --table are files).
struct RunTables {
  // A batch run's files; none (nullptr) in the interactive run, whose files
  // are InputPath and OutputPath.
  const HostFileNames* HostFiles;

  // Dialogue and file naming. DataKind: the reply to the first question,
  // AtKind or SttKind (driver/map_naming.h), or any other number typed.
  std::int32_t DataKind;
  char InputSuffix[4];
  char MapName[MapNameLength];
  char WorkPath[WorkPathLength];
  char InputPath[PathLength];
  char OutputPath[PathLength];

  // Map data file and lead matrix
  std::int32_t RecordCount;
  RawRecord RawRecordTable[MaxRecords];
  float LeadMatrix[MaxRecords * LeadCount];  // lead j of record r at [(r-1)*60 + (j-1)]
  float CentringMeans[LeadCount];

  // Lead statistics
  float LeadMeans[LeadCount];
  float LeadDeviations[LeadCount];
  float CovarianceMatrix[LeadCount * LeadCount];  // (k, l) at [(l-1)*60 + (k-1)]

  // Eigen decomposition and contribution report
  float Eigenvalues[LeadCount];
  float EigenWork[LeadCount];
  std::int32_t EigenFlag;
  float EigenvalueTotal;
  float ContributionRatio;
  float CumulativeRatio;

  // Score ratios
  float ComponentScore;
  float ScoreMagnitudeSum;
  float ScoreRatioTable[ScoredComponents * MaxRecords];  // P(r, k) at [(k-1)*500 + (r-1)]
};

// The tables of the interactive run. Every run starts by clearing its tables,
// so that runs made one after another in them each see all bytes zero; the
// runs of a batch each have tables of their own.
extern RunTables tables;
void clearTables(RunTables& t);

}  // namespace driver
