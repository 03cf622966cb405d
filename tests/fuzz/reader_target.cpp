// The free-form reader on arbitrary bytes, read by the program's own
// statements. The first byte picks the source: even, the bytes are the map
// data file read on unit 7 (the count, then per record a label and 64
// channel values, read as one run of items and again item by item, which
// must agree); odd, they are the typed console lines (the data-kind
// integer, then the 12-byte file-name text), in code page 932 when bit 1 is
// clear and in UTF-8 when it is set. Its next bits (modulo 3) choose the
// instruction set of the scanner. Every input must end its statements or
// end the run with a reading failure, report it once, and leave the data
// file as it was.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/console.h"
#include "textio/connection.h"
#include "textio/free_form_reader.h"
#include "textio/run_end.h"

namespace {

constexpr int MapUnit = 7;
constexpr int ConsoleUnit = 5;
constexpr int MaxRecords = 500;
constexpr int Channels = 64;

void checkReport(int status, const std::string& errors) {
  if (status == 0) {
    if (!errors.empty()) fuzz_support::finding("a report after statements that ended well");
    return;
  }
  const std::string line = "vorlan4: severe (" + std::to_string(status) + "): ";
  if (errors.find(line) == std::string::npos) fuzz_support::finding("no report for " + line);
}

struct MapReading {
  int status = 0;
  std::vector<int> values;  // count, then label and channels of each record
  std::string errors;
};

// The program's statements: the channels of a record as one run of 64
// integer items (batched), or item by item, which must read the same.
MapReading readMapStatements(bool batched) {
  MapReading reading;
  fuzz_support::MemoryConsole console("");
  try {
    textio::connectFile(MapUnit, "d:\\data\\map\\reader.txt", "old");
    int count = 0;
    textio::beginRead(MapUnit);
    textio::readInteger(count);
    textio::endRead();
    reading.values.push_back(count);
    for (int r = 1; r <= count && r <= MaxRecords; ++r) {
      int label = 0;
      int channels[Channels] = {};
      textio::beginRead(MapUnit);
      textio::readInteger(label);
      textio::endRead();
      reading.values.push_back(label);
      textio::beginRead(MapUnit);
      if (batched) {
        textio::readIntegers(channels, Channels);
      } else {
        for (int& channel : channels) textio::readInteger(channel);
      }
      textio::endRead();
      reading.values.insert(reading.values.end(), channels, channels + Channels);
    }
    textio::releaseFile(MapUnit);
  } catch (const textio::RunEnded& end) {
    reading.status = end.exitStatus;
  }
  reading.errors = console.errors();
  return reading;
}

void fuzzMapFile(std::string_view bytes) {
  const auto path = fuzz_support::scratchDrive() / "data" / "map" / "reader.txt";
  fuzz_support::writeHostFile(path, bytes);
  const MapReading batched = readMapStatements(true);
  fuzz_support::expectStatus(batched.status, {0, 24, 59, 64}, "map file statements");
  checkReport(batched.status, batched.errors);
  if (fuzz_support::readHostFile(path) != bytes) fuzz_support::finding("the data file changed");
  if (textio::isConnected(MapUnit)) fuzz_support::finding("unit 7 still connected");
  const MapReading single = readMapStatements(false);
  if (single.status != batched.status || single.errors != batched.errors)
    fuzz_support::finding("64 items at once end as " + std::to_string(batched.status) +
                          ", one by one as " + std::to_string(single.status));
  if (single.values != batched.values)
    fuzz_support::finding("64 items at once read other values than one by one");
}

void fuzzConsole(std::string_view bytes, bool utf8) {
  platform::consoleSetEncoding(utf8 ? platform::ConsoleEncoding::Utf8
                                    : platform::ConsoleEncoding::Cp932);
  fuzz_support::MemoryConsole console(bytes);
  int status = 0;
  try {
    int kind = 0;
    char name[12];
    textio::beginRead(ConsoleUnit);
    textio::readInteger(kind);
    textio::endRead();
    textio::beginRead(ConsoleUnit);
    textio::readText(name, sizeof name);
    textio::endRead();
  } catch (const textio::RunEnded& end) {
    status = end.exitStatus;
  }
  fuzz_support::expectStatus(status, {0, 24, 59, 64}, "console statements");
  checkReport(status, console.errors());
  if (!console.output().empty()) fuzz_support::finding("replies were echoed on the console");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz_support::useLevelOf(static_cast<std::uint8_t>(data[0] >> 2));
  const std::string_view bytes = fuzz_support::bytesOf(data + 1, size - 1);
  if ((data[0] & 1) == 0) {
    fuzzMapFile(bytes);
  } else {
    fuzzConsole(bytes, (data[0] & 2) != 0);
  }
  return 0;
}
