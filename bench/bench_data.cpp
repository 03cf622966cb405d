/*
 * Sets up, once per process, a private directory holding the sample map file, and reads back the
 * score file written beside it. chooseSample goes through prepareSampleDrive, which builds the
 * directory on the first call and records it in driveRoot; a non-empty driveRoot marks the setup
 * as begun. readScoreFile uses the same path, so one of those two must have run before it.
 */
#include "bench_data.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "isa/instruction_set.h"
#include "platform/console.h"
#include "reference/analysis_steps.h"
#include "textio/session.h"

namespace bench {
namespace {

std::filesystem::path driveRoot;
std::FILE* consoleOut = nullptr;
std::FILE* consoleErr = nullptr;
// fmemopen does not grow these buffers, so they bound what the console can hold between rewinds:
// 65536 bytes of output and 4096 of errors.
char consoleBuffer[1 << 16];
char errorBuffer[1 << 12];

// The instruction set of the routines as VORLAN4_ISA sets it for the program
// (a level the machine lacks, or an unknown one, is refused), chosen before
// any benchmark runs and named in the report's context.
const bool levelChosen = [] {
  std::string message;
  if (!isa::chooseLevelFromEnvironment(message)) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::exit(2);
  }
  benchmark::AddCustomContext("vorlan4_isa", std::string(isa::levelName(isa::level())));
  return true;
}();

std::filesystem::path memoryDirectory() {
  if (const char* dir = std::getenv("VORLAN4_BENCH_DIR")) return dir;
  return std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
}

}  // namespace

void prepareSampleDrive() {
  if (driveRoot.empty()) {
    driveRoot = memoryDirectory() / ("vorlan4-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(driveRoot / "data" / "map");
    std::filesystem::copy_file(VORLAN4_SAMPLE, driveRoot / "data" / "map" / "sample.txt",
                               std::filesystem::copy_options::overwrite_existing);
    // Registered after driveRoot was constructed, so the handler runs before its destructor and
    // still sees the path.
    std::atexit([] { std::filesystem::remove_all(driveRoot); });
    textio::mapDrive('D', driveRoot.string());
    platform::consoleSetEncoding(platform::ConsoleEncoding::Cp932);
    consoleOut = fmemopen(consoleBuffer, sizeof consoleBuffer, "w");
    consoleErr = fmemopen(errorBuffer, sizeof errorBuffer, "w");
    if (!consoleOut || !consoleErr) throw std::runtime_error("fmemopen failed");
    platform::consoleUseStreams(stdin, consoleOut, consoleErr);
  }
  // Starting both streams over on each call lets repeated runs overwrite their output instead of
  // filling the buffers.
  std::rewind(consoleOut);
  std::rewind(consoleErr);
}

void chooseSample() {
  prepareSampleDrive();
  reference::chooseMapFile("sample", 1);
}

void readScoreFile(std::string& bytes) {
  // A file that cannot be opened leaves `bytes` empty, whatever it held before.
  std::ifstream in(driveRoot / "data" / "map" / "sample.pct", std::ios::binary);
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace bench
