/*
 * Gives the fuzz targets their surroundings: a scratch drive on disk, consoles held in memory,
 * redirected standard streams and the checks that turn a wrong result into a crash. A target picks
 * an instruction set from an input byte, sets up a MemoryConsole or StandardStreams for the span
 * of one run, then reads back what was written. Both classes undo their redirection in their
 * destructors, so their scope must end before the process's own streams are needed again. Failed
 * checks and failed setup end in finding(), which does not return.
 */
#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/console.h"
#include "textio/session.h"

namespace fuzz_support {
namespace {

// Named by process id so that fuzzers running side by side do not share a tree. The constructor
// clears leftovers from an earlier process with the same id. The destructor runs at normal exit
// but not after abort(), so a finding leaves the folder on disk.
struct ScratchFolder {
  std::filesystem::path root;
  std::filesystem::path drive;
  ScratchFolder() {
    root = std::filesystem::temp_directory_path() /
           ("vorlan4-fuzz-" + std::to_string(getpid()));
    std::filesystem::remove_all(root);
    drive = root / "d";
    std::filesystem::create_directories(drive / "data" / "map");
    textio::mapDrive('D', drive.string());
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
};

}  // namespace

const std::filesystem::path& scratchDrive() {
  static ScratchFolder folder;
  return folder.drive;
}

void writeHostFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) finding("cannot write " + path.string());
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string readHostFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

MemoryConsole::MemoryConsole(std::string_view input) : input_(input) {
  // fmemopen refuses a zero-sized buffer; an empty reply stream is a file
  // opened on one byte with nothing readable in it.
  in_ = input_.empty() ? fmemopen(const_cast<char*>(""), 1, "r")
                       : fmemopen(input_.data(), input_.size(), "r");
  // Consumes that one byte, so the next read meets end of file.
  if (in_ && input_.empty()) std::fgetc(in_);
  out_ = open_memstream(&outBytes_, &outSize_);
  err_ = open_memstream(&errBytes_, &errSize_);
  if (!in_ || !out_ || !err_) finding("cannot open the memory console");
  platform::consoleUseStreams(in_, out_, err_);
}

MemoryConsole::~MemoryConsole() {
  // The console lets go of the streams before they close. The buffers are freed last, since fclose
  // may still flush into them.
  platform::consoleUseStreams(nullptr, nullptr, nullptr);
  std::fclose(in_);
  std::fclose(out_);
  std::fclose(err_);
  std::free(outBytes_);
  std::free(errBytes_);
}

// The flush is what brings outBytes_ and outSize_ up to date with the text written so far.
std::string MemoryConsole::output() {
  std::fflush(out_);
  return {outBytes_, outSize_};
}

std::string MemoryConsole::errors() {
  std::fflush(err_);
  return {errBytes_, errSize_};
}

namespace {
std::optional<isa::Level> replayLevel;
}  // namespace

// A level set by replayAtLevel wins over the input's byte; otherwise a byte of 7, say, gives level
// 1.
isa::Level useLevelOf(std::uint8_t choice) {
  return isa::useLevel(replayLevel ? *replayLevel : static_cast<isa::Level>(choice % 3));
}

void replayAtLevel(isa::Level level) { replayLevel = level; }

// libFuzzer calls this once before the first input: the line says which
// instruction sets the inputs choose from here (tools/fuzz.sh shows it).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string levels;
  for (int l = 0; l <= static_cast<int>(isa::machineLevel()); ++l)
    levels += (levels.empty() ? "" : ", ") + std::string(isa::levelName(static_cast<isa::Level>(l)));
  std::fprintf(stderr, "fuzz target: instruction sets %s\n", levels.c_str());
  return 0;
}

// Weak, so the address is null in a build without a sanitizer runtime, and the call below is
// skipped.
extern "C" __attribute__((weak)) void __sanitizer_set_report_fd(void* fd);

StandardStreams::StandardStreams(const std::filesystem::path& input, const std::filesystem::path& errors) {
  // Sanitizer reports go to the real standard error even while the run's
  // own goes to a file.
  static const int realErrors = [] {
    const int fd = ::dup(STDERR_FILENO);
    if (__sanitizer_set_report_fd)
      __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)));
    return fd;
  }();
  (void)realErrors;
  // Text still buffered belongs to the old destinations and must leave before the descriptors
  // change.
  std::fflush(stdout);
  std::fflush(stderr);
  for (int fd = 0; fd < 3; ++fd) saved_[fd] = ::dup(fd);
  const int in = ::open(input.c_str(), O_RDONLY);
  const int out = ::open("/dev/null", O_WRONLY);
  const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (in < 0 || out < 0 || err < 0) finding("cannot redirect the standard streams");
  ::dup2(in, STDIN_FILENO);
  ::dup2(out, STDOUT_FILENO);
  ::dup2(err, STDERR_FILENO);
  ::close(in);
  ::close(out);
  ::close(err);
  // Handlers that the run installs are undone by the destructor, so a signal raised afterwards
  // reaches the earlier ones.
  sigaction(SIGINT, nullptr, &interrupt_);
  sigaction(SIGTERM, nullptr, &terminate_);
}

StandardStreams::~StandardStreams() {
  std::fflush(stdout);
  std::fflush(stderr);
  for (int fd = 0; fd < 3; ++fd) {
    ::dup2(saved_[fd], fd);
    ::close(saved_[fd]);
  }
  sigaction(SIGINT, &interrupt_, nullptr);
  sigaction(SIGTERM, &terminate_, nullptr);
}

// Each record is 42 bytes and CR LF, with tabs at fixed columns, so two records take 88 bytes.
// Empty content passes; a last line without CR LF does not.
bool holdsScoreRecords(const std::string& content) {
  std::size_t at = 0;
  while (at < content.size()) {
    const std::size_t end = content.find("\r\n", at);
    if (end == std::string::npos || end - at != 42) return false;
    for (std::size_t tab : {5u, 14u, 23u, 32u, 41u})
      if (content[at + tab] != '\t') return false;
    at = end + 2;
  }
  return true;
}

void finding(const std::string& what) {
  std::fprintf(stderr, "fuzz finding: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

void expectStatus(int status, std::initializer_list<int> allowed, std::string_view what) {
  for (int number : allowed)
    if (status == number) return;
  finding(std::string(what) + ": unexpected exit status " + std::to_string(status));
}

}  // namespace fuzz_support
