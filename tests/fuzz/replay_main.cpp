// Replays committed fuzz inputs through a target without libFuzzer: every
// file named on the command line (or found in a folder named there) is fed
// to LLVMFuzzerTestOneInput once at each instruction set this machine has,
// whatever level the input itself asks for. A target that breaks a rule
// aborts, which fails the test; a clean pass prints how many inputs were
// replayed at which levels.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "isa/instruction_set.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    const fs::path named = argv[i];
    if (fs::is_directory(named)) {
      for (const auto& entry : fs::directory_iterator(named))
        if (entry.is_regular_file()) inputs.push_back(entry.path());
    } else {
      inputs.push_back(named);
    }
  }
  if (inputs.empty()) {
    std::fprintf(stderr, "no inputs to replay\n");
    return 1;
  }
  std::vector<std::string> contents;
  for (const fs::path& input : inputs) {
    std::ifstream in(input, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    contents.push_back(content.str());
  }
  std::string levels;
  const int widest = static_cast<int>(isa::machineLevel());
  for (int l = 0; l <= widest; ++l) {
    const auto level = static_cast<isa::Level>(l);
    fuzz_support::replayAtLevel(level);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      const std::string& bytes = contents[i];
      std::fprintf(stderr, "replaying %s (%zu bytes) at %s\n", inputs[i].c_str(), bytes.size(),
                   std::string(isa::levelName(level)).c_str());
      LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    levels += (levels.empty() ? "" : ", ") + std::string(isa::levelName(level));
  }
  std::printf("%zu inputs replayed at %s\n", inputs.size(), levels.c_str());
  return 0;
}
