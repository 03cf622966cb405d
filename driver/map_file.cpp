// Reading the map data file.
#include "arith/exact_arithmetic.h"  // first: it governs how the rest compiles

#include <cstdint>
#include <string>
#include <utility>

#include "driver/steps.h"
#include "driver/tables.h"
#include "textio/connection.h"
#include "textio/failure_report.h"
#include "textio/free_form_reader.h"
#include "textio/free_form_writer.h"
#include "textio/program_text.h"
#include "textio/units.h"

namespace driver {
namespace {

using textio::MapUnit;

void printCountLine(int count) {
  textio::beginWrite();
  textio::writeText("na: ", 4);
  textio::writeInteger(count);
  textio::endWrite();
}

// The tables hold 500 records; a count outside 1 to 500 ends the run once
// nothing more can be read safely, naming the count as read.
[[noreturn]] void countOutOfRange(int count, const std::string& fileName) {
  textio::FailureReportMessage(101, "record count " + std::to_string(count) + " out of range 1 to 500", MapUnit,
                               fileName);
}


// The bytes that the first reading of the run took, and whether its last
// record ended at the end of the file; each thread's runs have their own.
thread_local std::string firstReadingBytes;
thread_local bool firstReadingKept = false;
thread_local bool firstReadingEndsAtFileEnd = false;

}  // namespace

void readMapFile(RunTables& t, bool firstReading) {
  // A batch run names its file by the host path given; the interactive run
  // by InputPath.
  if (t.HostFiles != nullptr)
    textio::connectHostFile(MapUnit, t.HostFiles->inputPath, t.HostFiles->inputName);
  else
    textio::connectFile(MapUnit, std::string_view(t.InputPath, PathLength), "old");
  if (firstReading) {
    firstReadingKept = false;
    textio::keepBytesRead(MapUnit);
  } else if (std::exchange(firstReadingKept, false) &&
             textio::fileStartsWith(MapUnit, firstReadingBytes, firstReadingEndsAtFileEnd)) {
    // The file still holds what the first reading took: its statements would
    // read the same count and store the same labels and channel values into
    // the tables that hold them, and the same failures cannot arise, so only
    // the count line is left to write.
    printCountLine(t.RecordCount);
    textio::releaseFile(MapUnit);
    return;
  }

  // A failure of reading says where it stopped (in a batch and the module).
  struct Noted {
    Noted() { textio::noteReading(MapUnit, 0, 0); }
    ~Noted() { textio::endReading(); }
  } noted;
  textio::beginRead(MapUnit);
  textio::readInteger(t.RecordCount);
  textio::endRead();
  printCountLine(t.RecordCount);

  const int count = t.RecordCount;  // the trip count is taken once
  for (int r = 1; r <= count; ++r) {
    if (r > MaxRecords) countOutOfRange(count, textio::connectedFileName(MapUnit));
    textio::noteReading(MapUnit, r, count);
    RawRecord& record = t.RawRecordTable[r - 1];
    textio::beginRead(MapUnit);
    textio::readInteger(record.label);
    textio::endRead();
    textio::beginRead(MapUnit);
    textio::readIntegers(record.channels, ChannelCount);
    textio::endRead();
  }

  const std::string fileName = textio::connectedFileName(MapUnit);
  if (firstReading)
    firstReadingKept = textio::takeBytesRead(MapUnit, firstReadingBytes, firstReadingEndsAtFileEnd);
  textio::releaseFile(MapUnit);

  if (firstReading) {
    const std::string done = textio::programText("を読み込みました。");
    textio::beginWrite();
    if (t.HostFiles != nullptr)
      writePathField(t.HostFiles->inputName);
    else
      textio::writeText(t.InputPath, PathLength);
    textio::writeText(done.data(), static_cast<int>(done.size()));
    textio::endWrite();
    // With no records there is nothing to analyse: the means would divide
    // 0 by 0 and every later figure would be meaningless.
    if (count <= 0) countOutOfRange(count, fileName);
  }
}

}  // namespace driver
