// A whole run, in this process, on an arbitrary map data file read through
// the real file system from a scratch drive folder (replies: AT, name
// "fuzz"). The first byte chooses the instruction set (modulo 3: plain,
// AVX2, AVX-512, capped at the machine's); the rest is the data file.
// Every input must end normally or with a failure the data file can cause,
// report it once, leave the data file as it was and create nothing but the
// score file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/vorlan4.h"
#include "fuzz/fuzz_support.h"
#include "platform/console.h"

namespace {

namespace fs = std::filesystem;

// Every file of the drive folder, as sorted paths relative to it.
std::string listing(const fs::path& drive) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(drive))
    found.push_back(fs::relative(entry.path(), drive).generic_string());
  std::sort(found.begin(), found.end());
  std::string names;
  for (const std::string& name : found) names += name + "\n";
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path& drive = fuzz_support::scratchDrive();
  const fs::path map = drive / "data" / "map";
  const fs::path input = map / "fuzz.txt";
  const fs::path scores = map / "fuzz.pct";
  if (size == 0) return 0;
  fuzz_support::useLevelOf(data[0]);
  const std::string_view bytes = fuzz_support::bytesOf(data + 1, size - 1);
  fs::remove(scores);
  fuzz_support::writeHostFile(input, bytes);

  platform::consoleSetEncoding(platform::ConsoleEncoding::Cp932);
  int status;
  std::string errors;
  {
    fuzz_support::MemoryConsole console("1\nfuzz\n");
    status = driver::runVorlan4();
    errors = console.errors();
  }
  fuzz_support::expectStatus(status, {0, 24, 59, 64, 101, 102}, "whole run");
  if (status != 0 &&
      errors.find("vorlan4: severe (" + std::to_string(status) + "): ") == std::string::npos)
    fuzz_support::finding("no report for status " + std::to_string(status));
  if (fuzz_support::readHostFile(input) != bytes) fuzz_support::finding("the data file changed");

  // A score file only after the analysis reached it: status 0 always
  // writes one; a failure of the second reading can't happen after the
  // first reading passed, so any failure leaves none.
  const std::string expected = std::string("data\ndata/map\n") +
                               (status == 0 ? "data/map/fuzz.pct\n" : "") + "data/map/fuzz.txt\n";
  const std::string found = listing(drive);
  if (found != expected)
    fuzz_support::finding("status " + std::to_string(status) + ", the drive holds:\n" + found +
                          errors);
  return 0;
}
