#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/console.h"
#include "textio/session.h"

namespace fuzz_support {
namespace {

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
  if (in_ && input_.empty()) std::fgetc(in_);
  out_ = open_memstream(&outBytes_, &outSize_);
  err_ = open_memstream(&errBytes_, &errSize_);
  if (!in_ || !out_ || !err_) finding("cannot open the memory console");
  platform::consoleUseStreams(in_, out_, err_);
}

MemoryConsole::~MemoryConsole() {
  platform::consoleUseStreams(nullptr, nullptr, nullptr);
  std::fclose(in_);
  std::fclose(out_);
  std::fclose(err_);
  std::free(outBytes_);
  std::free(errBytes_);
}

std::string MemoryConsole::output() {
  std::fflush(out_);
  return {outBytes_, outSize_};
}

std::string MemoryConsole::errors() {
  std::fflush(err_);
  return {errBytes_, errSize_};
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
