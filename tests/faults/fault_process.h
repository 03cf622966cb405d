// Runs the vorlan4 executable as a process whose standard streams the test
// chooses: replies from a file or an empty input, standard output to a file,
// closed, a full device or a pipe the test holds; the child can run as an
// ordinary user so that mode bits refuse as they do for one.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/test_files.h"

namespace fault_support {

enum class Output { File, Closed, FullDevice, Pipe };

struct FaultRun {
  std::string replies;                // standard input (a file holding these bytes)
  bool closeInput = false;            // standard input closed instead
  Output output = Output::File;
  std::filesystem::path driveD;
  std::vector<std::pair<std::string, std::string>> env;  // the only locale and VORLAN4_* settings
  bool asOrdinaryUser = false;        // setuid nobody when run by root
  // For Output::Pipe: the pipe's capacity (0: the system's) and bytes put
  // into it before the run starts.
  int pipeCapacity = 0;
  std::string pipePrefill;
};

struct FaultResult {
  int exitStatus = -1;
  std::string out;  // empty unless the output is a file
  std::string err;
};

// Starts the run; for Output::Pipe, `pipeRead` receives the read end (the
// caller drains it and then calls finish). Returns the child's pid.
pid_t start(const FaultRun& run, int* pipeRead = nullptr);
// Whether the child has ended (it stays to be waited for by finish).
bool ended(pid_t child);
// Waits for the child and collects its streams.
FaultResult finish(pid_t child, const FaultRun& run);
FaultResult runToEnd(const FaultRun& run);

// A fresh drive folder <tmp>/vorlan4-faults-XXXXXX/d holding data/map,
// open to every user; removed by the test that made it.
std::filesystem::path makeDrive();
void removeDrive(const std::filesystem::path& drive);

// Every file below the folder with its content, to see that a run changed
// nothing but its score file.
std::map<std::string, std::string> snapshot(const std::filesystem::path& folder);

using testing_support::readFileBytes;
using testing_support::writeFileBytes;
// A copy of a data file of the reference runs.
std::string referenceData(const std::string& run, const std::string& name);

}  // namespace fault_support
