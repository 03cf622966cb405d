/*
 * Feeds the replies to driver::runVorlan4 through a temporary file and collects what it prints in
 * two more. The streams are installed before the run and detached before they are read back and
 * closed.
 */
#include "driver/in_process_run.h"

#include <cstdio>

#include "driver/process_runner.h"
#include "app/vorlan4.h"
#include "platform/console.h"
#include "textio/session.h"

namespace testing_support {
namespace {

std::string readAll(std::FILE* file) {
  std::string bytes;
  // The run leaves the position at the end of what it wrote; rewinding also permits the switch
  // from writing to reading that C requires on one stream.
  std::rewind(file);
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
  return bytes;
}

}  // namespace

std::filesystem::path makeDrive(const std::string& name) {
  auto drive = scratchDirectory(name) / "d";
  std::filesystem::create_directories(drive / "data" / "map");
  return drive;
}

InProcessResult runInProcess(const std::string& replies, const std::filesystem::path& driveD) {
  std::FILE* in = std::tmpfile();
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  std::fwrite(replies.data(), 1, replies.size(), in);
  std::rewind(in);
  platform::consoleSetEncoding(platform::ConsoleEncoding::Cp932);
  platform::consoleUseStreams(in, out, err);
  textio::mapDrive('D', driveD.string());
  InProcessResult result;
  {
    // Lives only for this block, so it ends as soon as the run returns.
    const SettingsScope settings;
    result.exitStatus = driver::runVorlan4();
  }
  platform::consoleUseStreams(nullptr, nullptr, nullptr);
  result.out = readAll(out);
  result.err = readAll(err);
  std::fclose(in);
  std::fclose(out);
  std::fclose(err);
  return result;
}

}  // namespace testing_support
