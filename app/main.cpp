// vorlan4: principal component analysis of 60-lead body surface maps.
#include <cstdio>

#include "app/batch.h"
#include "app/command_line.h"
#include "app/vorlan4.h"
#include "isa/instruction_set.h"
#include "textio/session.h"

// In the sanitizer build: Fontconfig, which PLplot's Cairo devices use
// through Pango for the pictures, keeps its caches to the end of the
// process; they are not leaks of this program.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORLAN4_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(VORLAN4_LEAK_CHECKED)
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

int main(int argc, char** argv) {
  const driver::CommandLine line = driver::parseCommandLine(argc, argv);
  switch (line.action) {
    case driver::CommandLine::Action::Help:
      std::fputs(driver::usageText().c_str(), stdout);
      return 0;
    case driver::CommandLine::Action::Version:
      std::fputs(driver::versionText().c_str(), stdout);
      return 0;
    case driver::CommandLine::Action::Refuse:
      std::fprintf(stderr, "vorlan4: %s\nTry 'vorlan4 --help' for more information.\n",
                   line.problem.c_str());
      return 2;
    case driver::CommandLine::Action::Run:
      break;
  }
  std::string message;
  if (!driver::preparePictures(line, argv, message)) {
    std::fprintf(stderr, "vorlan4: %s\nTry 'vorlan4 --help' for more information.\n", message.c_str());
    return 2;
  }
  if (!isa::chooseLevelFromEnvironment(message)) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 2;
  }
  if (!textio::startSession(message)) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 2;
  }
  for (const auto& [letter, directory] : line.drives) textio::mapDrive(letter, directory);
  if (!line.isBatch()) return driver::runVorlan4(line.results, driver::RunTablesState::AsLoaded);
  std::string problem;
  const int status = driver::runBatch(line, problem);
  if (!problem.empty())
    std::fprintf(stderr, "vorlan4: %s\nTry 'vorlan4 --help' for more information.\n", problem.c_str());
  return status;
}
