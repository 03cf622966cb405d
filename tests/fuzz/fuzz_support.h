// What every fuzz target shares: a scratch drive folder for the whole
// process, a console of the target's own in memory, and the checks that end
// the process loudly (so that libFuzzer and the replay both see it) when an
// input breaks a rule of the program.
#pragma once

#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include "isa/instruction_set.h"

namespace fuzz_support {

// The host folder that stands for drive d: during this process; created on
// first use, mapped to d: and removed when the process ends.
const std::filesystem::path& scratchDrive();

// Writes `bytes` to a host file, replacing what it held.
void writeHostFile(const std::filesystem::path& path, std::string_view bytes);
std::string readHostFile(const std::filesystem::path& path);

// The console for one input: replies read from `input`, both output streams
// kept in memory. The standard console is back when the object goes.
class MemoryConsole {
 public:
  explicit MemoryConsole(std::string_view input);
  ~MemoryConsole();
  MemoryConsole(const MemoryConsole&) = delete;
  MemoryConsole& operator=(const MemoryConsole&) = delete;
  std::string output();
  std::string errors();

 private:
  std::string input_;
  std::FILE* in_ = nullptr;
  std::FILE* out_ = nullptr;
  std::FILE* err_ = nullptr;
  char* outBytes_ = nullptr;
  std::size_t outSize_ = 0;
  char* errBytes_ = nullptr;
  std::size_t errSize_ = 0;
};

// For the time of one run of code that writes to the standard streams
// itself: standard input from `input`, standard output to /dev/null,
// standard error to `errors` (sanitizer reports still go to the real one).
// The handlers of SIGINT and SIGTERM (libFuzzer's, which a batch replaces
// with its own) are back afterwards.
class StandardStreams {
 public:
  StandardStreams(const std::filesystem::path& input, const std::filesystem::path& errors);
  ~StandardStreams();
  StandardStreams(const StandardStreams&) = delete;
  StandardStreams& operator=(const StandardStreams&) = delete;

 private:
  int saved_[3];
  struct sigaction interrupt_ {}, terminate_ {};
};

// Score records (or nothing): lines of a 5-column record number, TAB, an
// 8-column label, TAB, then three 8-column shares, each after a TAB, a last
// TAB and CR LF: 42 bytes.
bool holdsScoreRecords(const std::string& content);

// Prints what went wrong and aborts: a finding.
[[noreturn]] void finding(const std::string& what);
void expectStatus(int status, std::initializer_list<int> allowed, std::string_view what);

// The instruction set an input asks for: `choice` picks plain, AVX2 or
// AVX-512 (modulo 3), capped at the widest this machine has, and is put in
// use. While a replay runs every input at one level, that level is used
// instead, whatever the input asks.
isa::Level useLevelOf(std::uint8_t choice);
void replayAtLevel(isa::Level level);

inline std::string_view bytesOf(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace fuzz_support
