// A whole run, in this process, on arbitrary typed replies: the data kind
// and the file name, whatever they hold (names that climb out of the map
// folder, NUL bytes, quotes, slashes), after a first byte that chooses the
// instruction set (modulo 3, capped at the machine's), against a drive folder that holds a
// few map data files (and a FIFO named as one) and sits beside a folder that
// no run may touch. Every
// run must end normally or with its failure, and the only files it may
// create or change are score files: a file that changed must hold score
// records (or nothing).
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "app/vorlan4.h"
#include "fuzz/fuzz_support.h"
#include "platform/console.h"

namespace {

namespace fs = std::filesystem;
using Files = std::map<fs::path, std::string>;

std::string records(int count) {
  std::string data = std::to_string(count) + "\n";
  for (int r = 1; r <= count; ++r) {
    data += std::to_string(r) + "\n";
    for (int c = 1; c <= 64; ++c) data += std::to_string((r * 37 + c * c) % 101 - 50) + " ";
    data += "\n";
  }
  return data;
}

Files filesBelow(const fs::path& folder) {
  Files files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files[entry.path()] = fuzz_support::readHostFile(entry.path());
  return files;
}

struct Scene {
  fs::path beside;
  Files drive;
  Files outside;
  Scene() {
    const fs::path& d = fuzz_support::scratchDrive();
    beside = d.parent_path() / "outside";
    fs::create_directories(beside);
    fs::create_directories(d / "data" / "map" / "sub");
    fuzz_support::writeHostFile(beside / "h.txt", records(2));
    fuzz_support::writeHostFile(d / "h.txt", records(2));
    fuzz_support::writeHostFile(d / "data" / "map" / "a.txt", records(3));
    fuzz_support::writeHostFile(d / "data" / "map" / "B.STT", records(2));
    fuzz_support::writeHostFile(d / "data" / "map" / "sub" / "s.txt", records(1));
    // A FIFO where a map file would be: refused, not waited on.
    ::mkfifo((d / "data" / "map" / "f.txt").c_str(), 0600);
    drive = filesBelow(d);
    outside = filesBelow(beside);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static Scene scene;
  fuzz_support::useLevelOf(data[0]);
  const fs::path& drive = fuzz_support::scratchDrive();
  platform::consoleSetEncoding(platform::ConsoleEncoding::Cp932);
  int status;
  {
    fuzz_support::MemoryConsole console(fuzz_support::bytesOf(data + 1, size - 1));
    status = driver::runVorlan4();
  }
  fuzz_support::expectStatus(status, {0, 24, 29, 30, 43, 59, 64, 101, 102}, "dialogue run");

  if (filesBelow(scene.beside) != scene.outside) fuzz_support::finding("a file beside the drive changed");
  const Files after = filesBelow(drive);
  for (const auto& [path, content] : after) {
    const auto before = scene.drive.find(path);
    const bool changed = before == scene.drive.end() || before->second != content;
    if (!changed) continue;
    if (!fuzz_support::holdsScoreRecords(content))
      fuzz_support::finding(path.string() + " changed and holds no score records");
    // Back to the scene for the next input.
    if (before == scene.drive.end()) {
      fs::remove(path);
    } else {
      fuzz_support::writeHostFile(path, before->second);
    }
  }
  for (const auto& [path, content] : scene.drive)
    if (!after.count(path)) fuzz_support::finding(path.string() + " disappeared");
  return 0;
}
