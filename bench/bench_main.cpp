// The benchmark's entry point: the instruction set is chosen from
// VORLAN4_ISA as the program chooses it, so that one build measures every
// level the machine has, and the level in use is named in the report.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "isa/instruction_set.h"

int main(int argc, char** argv) {
  std::string message;
  if (!isa::chooseLevelFromEnvironment(message)) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 2;
  }
  benchmark::AddCustomContext("vorlan4_isa", std::string(isa::levelName(isa::level())));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
