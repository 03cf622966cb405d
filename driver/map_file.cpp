// Reading the map data file, and the lead matrix built from it.
#include <string>

#include "driver/steps.h"
#include "driver/tables.h"
#include "textio/connection.h"
#include "textio/failure_report.h"
#include "textio/free_form_reader.h"
#include "textio/free_form_writer.h"
#include "textio/program_text.h"

namespace driver {
namespace {

constexpr int MapUnit = 7;

void printCountLine(int count) {
  textio::beginWrite();
  textio::writeText("na: ", 4);
  textio::writeInteger(count);
  textio::endWrite();
}

// The tables hold 500 records; a count outside 1 to 500 ends the run once
// nothing more can be read safely, naming the count as read.
[[noreturn]] void countOutOfRange(int count, const std::string& fileName) {
  textio::FailureReportMessage(101, "record count " + std::to_string(count) +
                                        " out of range 1 to 500, unit 7, file " + fileName);
}

bool isExcluded(int channel) {
  for (int excluded : ExcludedChannels)
    if (channel == excluded) return true;
  return false;
}

}  // namespace

void readMapFile(bool firstReading) {
  RunTables& t = tables;
  textio::connectFile(MapUnit, std::string_view(t.InputPath, PathLength), "old");

  textio::beginRead(MapUnit);
  textio::readInteger(t.RecordCount);
  textio::endRead();
  printCountLine(t.RecordCount);

  const int count = t.RecordCount;  // the trip count is taken once
  for (int r = 1; r <= count; ++r) {
    if (r > MaxRecords) countOutOfRange(count, textio::connectedFileName(MapUnit));
    RawRecord& record = t.RawRecordTable[r - 1];
    textio::beginRead(MapUnit);
    textio::readInteger(record.label);
    textio::endRead();
    textio::beginRead(MapUnit);
    for (int c = 0; c < ChannelCount; ++c) textio::readInteger(record.channels[c]);
    textio::endRead();
  }

  const std::string fileName = textio::connectedFileName(MapUnit);
  textio::releaseFile(MapUnit);

  if (firstReading) {
    const std::string done = textio::programText("を読み込みました。");
    textio::beginWrite();
    textio::writeText(t.InputPath, PathLength);
    textio::writeText(done.data(), static_cast<int>(done.size()));
    textio::endWrite();
    // With no records there is nothing to analyse: the means would divide
    // 0 by 0 and every later figure would be meaningless.
    if (count <= 0) countOutOfRange(count, fileName);
  }
}

void buildLeadMatrix() {
  RunTables& t = tables;
  for (int r = 1; r <= t.RecordCount; ++r) {
    int k = 0;
    for (int c = 1; c <= ChannelCount; ++c) {
      if (isExcluded(c)) continue;
      ++k;
      t.LeadMatrix[(r - 1) * LeadCount + (k - 1)] =
          static_cast<float>(t.RawRecordTable[r - 1].channels[c - 1]);
    }
  }
}

void centreLeads() {
  RunTables& t = tables;
  const int n = t.RecordCount;
  for (int k = 1; k <= LeadCount; ++k) {
    float s = 0.0f;
    for (int r = 1; r <= n; ++r)
      s = static_cast<float>(static_cast<double>(s) + t.LeadMatrix[(r - 1) * LeadCount + (k - 1)]);
    t.CentringMeans[k - 1] = static_cast<float>(static_cast<double>(s) / n);
    for (int r = 1; r <= n; ++r) {
      float& value = t.LeadMatrix[(r - 1) * LeadCount + (k - 1)];
      value = static_cast<float>(static_cast<double>(value) - t.CentringMeans[k - 1]);
    }
  }
}

}  // namespace driver
