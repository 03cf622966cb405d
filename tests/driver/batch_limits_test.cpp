// A batch at the limits of what the system grants it: threads and file
// descriptors it cannot have, an old score file of any size, score files
// cut short, folders it cannot enter. Each is a failure of its own files, or
// fewer jobs, said on a line; the batch never aborts and always ends with
// its summary.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "driver/batch_support.h"
#include "driver/process_runner.h"
#include "results/result_files.h"

namespace fs = std::filesystem;
using testing_support::readFileBytes;
using testing_support::runProgram;
using testing_support::scratchDirectory;
using testing_support::writeFileBytes;
using namespace batch_support;

namespace {

// A build with the sanitizers, whose runtime needs file descriptors of its
// own for its checks (it takes memory it cannot probe for a fault).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool Sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif
#else
constexpr bool Sanitized = false;
#endif

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> found;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) found.push_back(line);
  return found;
}

// 64 small map files f01.txt to f64.txt in `folder`.
std::vector<std::string> sixtyFourFiles(const fs::path& folder) {
  std::vector<std::string> names;
  for (int i = 1; i <= 64; ++i) {
    const std::string name = (i < 10 ? "f0" : "f") + std::to_string(i) + ".txt";
    writeFileBytes(folder / name, mapFile(6, i));
    names.push_back(name);
  }
  return names;
}

// Threads that cannot be made (strace makes clone3, which makes threads,
// fail as a process limit or a lack of memory does): the jobs that could be
// started share the files, a line says how many there are, and with none at
// all the files are analysed one after another; every file is analysed.
TEST(BatchLimits, ThreadsThatCannotBeMadeLeaveFewerJobsAndAbortNothing) {
  if (!straceUsable()) GTEST_SKIP() << "strace (Debian's strace) is needed, on the program itself";
  struct Case {
    const char* when;
    std::string line;
  };
  // The third making of a thread fails (the jobs stop at two), or the first
  // (none); the threads made after (the drawing's own) are made.
  const std::vector<Case> cases = {
      {"3", "vorlan4: 2 of the 64 jobs could be started (Resource temporarily unavailable); the files are shared "
            "among them."},
      {"1", "vorlan4: 0 of the 64 jobs could be started (Resource temporarily unavailable); the files are analysed "
            "one after another."},
  };
  const bool pictures = driver::picturesBuilt();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    const fs::path root = scratchDirectory("batch-threads");
    const std::vector<std::string> names = sixtyFourFiles(root);
    std::vector<std::string> args = {"/usr/bin/strace", "-f", "-o", "/dev/null", "-e", "trace=clone3", "-e",
                                     std::string("inject=clone3:error=EAGAIN:when=") + c.when,
                                     VORLAN4_EXE, "-q", "-j", "64"};
    if (pictures) args.push_back("--plot");
    args.insert(args.end(), names.begin(), names.end());
    const auto batch = runProgram(args, "", {{"VORLAN4_CONSOLE_ENCODING", "cp932"}, {"ASAN_OPTIONS", "detect_leaks=0"}},
                                  root);
    EXPECT_EQ(batch.exitStatus, 0) << batch.err;
    EXPECT_EQ(lines(programLines(batch.err)),
              (std::vector<std::string>{c.line, "vorlan4: 64 files: 64 analysed, 0 failed"}));
    for (const std::string& name : names) {
      const std::string stem = name.substr(0, name.size() - 4);
      EXPECT_EQ(readFileBytes(root / (stem + ".pct")).size(), 6u * 44) << name;
      if (pictures) {
        EXPECT_TRUE(fs::exists(root / (stem + ".at.shares.svg"))) << name;
      }
    }
    fs::remove_all(root);
  }
}

// Few file descriptors, 64 jobs and pictures: files whose files cannot be
// opened fail with their own failures (PLplot's among them, which would end
// the process by itself), the others are analysed, and the batch ends with
// its summary and the status of its first failure; no temporary file is left.
TEST(BatchLimits, FewFileDescriptorsFailFilesButNeverTheBatch) {
  if (Sanitized) GTEST_SKIP() << "the sanitizers' own checks need file descriptors";
  if (!std::string(VORLAN4_EMULATOR).empty()) GTEST_SKIP() << "the emulator needs file descriptors of its own";
  const bool pictures = driver::picturesBuilt();
  for (const char* descriptors : {"5", "6", "10", "24"}) {
    SCOPED_TRACE(descriptors);
    const fs::path root = scratchDirectory("batch-descriptors");
    const std::vector<std::string> names = sixtyFourFiles(root);
    // Only the standard streams open, then the limit.
    std::string command = std::string("exec 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-; ulimit -n ") + descriptors +
                          " && exec \"$0\" -q -j 64" +
                          (pictures ? " --plot" : "") + " f*.txt";
    const auto batch = runProgram({"/bin/sh", "-c", command, VORLAN4_EXE}, "", Cp932, root);
    const std::vector<std::string> shown = lines(programLines(batch.err));
    ASSERT_FALSE(shown.empty()) << batch.err;
    EXPECT_EQ(shown.back().rfind("vorlan4: 64 files: ", 0), 0u) << shown.back();
    std::set<std::string> failed;
    for (const std::string& line : shown) {
      const std::size_t file = line.find(", file f");
      if (line.rfind("vorlan4: severe (", 0) == 0 && file != std::string::npos)
        failed.insert(line.substr(file + 7, 3));
    }
    const std::set<int> statuses = {0, 9, 30, 38, 41};
    EXPECT_EQ(statuses.count(batch.exitStatus), 1u) << batch.exitStatus << "\n" << batch.err;
    EXPECT_EQ(batch.exitStatus == 0, failed.empty()) << batch.err;
    for (const std::string& name : names) {
      const std::string stem = name.substr(0, 3);
      if (!failed.count(stem)) {
        EXPECT_EQ(readFileBytes(root / (stem + ".pct")).size(), 6u * 44) << name;
      }
    }
    EXPECT_TRUE(temporaryFiles(root).empty());
    fs::remove_all(root);
  }
}

// An old score file of 2 GB (sparse) under --check is read only as far as
// it can be the same as the new one: it differs at its first byte, and the
// check takes no more memory than for a small one.
TEST(BatchLimits, ACheckReadsAnOldScoreFileOnlyAsFarAsItCanBeTheSame) {
  const fs::path root = scratchDirectory("batch-check-large");
  writeFileBytes(root / "a.txt", mapFile(10));
  {
    const int file = ::open((root / "a.pct").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::ftruncate(file, off_t{2} << 30), 0);
    ::close(file);
  }
  const Started check = start({VORLAN4_EXE, "--check", "a.txt"}, root, Cp932);
  struct rusage usage {};
  const auto result = finish(check, &usage);
  EXPECT_EQ(result.exitStatus, 1) << result.err;
  EXPECT_EQ(result.out.rfind("a.txt: differs: a.pct record 1, column 1: old \"\\x00", 0), 0u) << result.out;
  EXPECT_LT(usage.ru_maxrss, 256L * 1024) << "kilobytes at most, for a file of 2 GB";
  fs::remove_all(root);
}

// -u takes a score file for up to date only where it holds whole records:
// one of no bytes, or cut short inside a record, is made again however new
// it is; a whole one newer than its data is passed over.
TEST(BatchLimits, UpdateTakesNoScoreFileCutShortForUpToDate) {
  const fs::path root = scratchDirectory("batch-update-cut");
  for (const char* name : {"empty", "cut", "whole"}) writeFileBytes(root / (std::string(name) + ".txt"), mapFile(5));
  ASSERT_EQ(runProgram({VORLAN4_EXE, "-q", "whole.txt"}, "", Cp932, root).exitStatus, 0);
  const std::string whole = readFileBytes(root / "whole.pct");
  writeFileBytes(root / "empty.pct", "");
  writeFileBytes(root / "cut.pct", whole.substr(0, 2 * 44 + 20));
  for (const char* name : {"empty.pct", "cut.pct", "whole.pct"})
    fs::last_write_time(root / name, fs::last_write_time(root / "whole.txt") + std::chrono::hours(1));
  const auto batch = runProgram({VORLAN4_EXE, "-u", "empty.txt", "cut.txt", "whole.txt"}, "", Cp932, root);
  EXPECT_EQ(batch.exitStatus, 0) << batch.err;
  EXPECT_EQ(batch.err, "vorlan4: 3 files: 2 analysed, 0 failed, 1 up to date\n");
  EXPECT_EQ(readFileBytes(root / "empty.pct"), whole);
  EXPECT_EQ(readFileBytes(root / "cut.pct"), whole);
  fs::remove_all(root);
}

// Under -r, a folder that cannot be entered (its path is longer than the
// system takes, or its permissions refuse) is one failing entry, named with
// the system's reason, and the rest of the batch runs.
TEST(BatchLimits, AFolderRecursionCannotEnterFailsAloneAndTheRestRuns) {
  const fs::path root = scratchDirectory("batch-unreadable");
  fs::create_directories(root / "arch");
  writeFileBytes(root / "arch/a.txt", mapFile(5));
  // Folders nested past PATH_MAX, made one step at a time from within.
  const std::string name(200, 'd');
  {
    const int back = ::open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::chdir((root / "arch").c_str()), 0);
    for (int level = 0; level < 22; ++level) {
      ASSERT_EQ(::mkdir(name.c_str(), 0755), 0);
      ASSERT_EQ(::chdir(name.c_str()), 0);
    }
    writeFileBytes("deep.txt", mapFile(5));
    ASSERT_EQ(::fchdir(back), 0);
    ::close(back);
  }
  const auto batch = runProgram({VORLAN4_EXE, "-q", "-r", "arch"}, "", Cp932, root);
  EXPECT_EQ(batch.exitStatus, 30) << batch.err;
  const std::vector<std::string> shown = lines(batch.err);
  ASSERT_EQ(shown.size(), 3u) << batch.err.substr(0, 600);
  EXPECT_EQ(shown[0].rfind("vorlan4: arch/" + name + "/", 0), 0u);
  EXPECT_TRUE(shown[0].ends_with(" is a folder that cannot be read (" + std::string(std::strerror(ENAMETOOLONG)) +
                                 "), so none of its map files is analysed"))
      << shown[0].substr(shown[0].size() - 120);
  EXPECT_EQ(shown[1].rfind("vorlan4: severe (30): open failure, unit 7, file arch/" + name + "/", 0), 0u);
  EXPECT_EQ(shown[2], "vorlan4: 2 files: 1 analysed, 1 failed (30: 1)");
  EXPECT_EQ(readFileBytes(root / "arch/a.pct").size(), 5u * 44);
  // Deeper than the system's own path length: removed by a tool that walks by descriptors.
  EXPECT_EQ(std::system(("rm -rf '" + root.string() + "'").c_str()), 0);
}

}  // namespace
