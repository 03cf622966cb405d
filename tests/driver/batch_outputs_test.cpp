// Where a batch writes and how: every output stays below its root (-o DIR,
// else the folder named on the command line, else the data file's folder),
// whatever links and races put in its way; nothing that is not a regular
// file is ever written into; a file's outputs are put in place together or
// not at all; and a replacement reaches the disk before its name does.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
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

// A scratch tree with an archive and a folder beside it that no output of a
// batch over the archive may touch.
struct Tree {
  fs::path root = scratchDirectory("batch-outputs");
  fs::path arch = root / "arch";
  fs::path outside = root / "outside";
  Tree() {
    fs::create_directories(arch);
    fs::create_directories(outside);
    writeFileBytes(outside / "v", "precious\n");
    fs::permissions(outside / "v", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  }
  ~Tree() { fs::remove_all(root); }
};

// An output that is a symbolic link, or lies below one, is written only
// where the link leads below the output's root; one that leads out of it
// (at the file, at a folder below -o DIR, by an absolute path, by "..")
// fails that file with 30, a line naming the link and its target, and none
// of the file's outputs is written. A link that stays below the root is
// followed as before.
TEST(BatchOutputs, ALinkOutOfTheRootFailsItsFileAndChangesNothingOutside) {
  struct Case {
    const char* what;
    std::function<void(const Tree&)> setUp;
    std::vector<std::string> args;
    int status;
    std::function<std::string(const Tree&)> line;  // the line before the report, "" for none
    std::function<void(const Tree&)> check;        // what else must hold
  };
  const auto noScoreFile = [](const Tree& t) { EXPECT_FALSE(fs::exists(t.arch / "a.pct")); };
  const std::vector<Case> cases = {
      {"the score file",
       [](const Tree& t) { fs::create_symlink("../outside/v", t.arch / "a.pct"); },
       {"arch/a.txt"}, 30,
       [](const Tree&) {
         return "vorlan4: arch/a.pct is a symbolic link to ../outside/v, which leads out of arch/: nothing is "
                "written through it";
       },
       [](const Tree& t) { EXPECT_TRUE(fs::is_symlink(t.arch / "a.pct")); }},
      {"a result file: the score file is not written either",
       [](const Tree& t) { fs::create_symlink("../outside/v", t.arch / "a.at.eigen.csv"); },
       {"--export", "arch/a.txt"}, 30,
       [](const Tree&) {
         return "vorlan4: arch/a.at.eigen.csv is a symbolic link to ../outside/v, which leads out of arch/: "
                "nothing is written through it";
       },
       noScoreFile},
      {"a picture",
       [](const Tree& t) { fs::create_symlink("../outside/v", t.arch / "a.at.scree.svg"); },
       {"--plot", "arch/a.txt"}, 30,
       [](const Tree&) {
         return "vorlan4: arch/a.at.scree.svg is a symbolic link to ../outside/v, which leads out of arch/: "
                "nothing is written through it";
       },
       noScoreFile},
      {"an absolute link",
       [](const Tree& t) { fs::create_symlink(t.outside / "v", t.arch / "a.pct"); },
       {"arch/a.txt"}, 30,
       [](const Tree& t) {
         return "vorlan4: arch/a.pct is a symbolic link to " + (t.outside / "v").string() +
                ", which leads out of arch/: nothing is written through it";
       },
       nullptr},
      {"a link that climbs out through a folder of the root",
       [](const Tree& t) {
         fs::create_directory(t.arch / "sub");
         fs::create_symlink("sub/../../outside/v", t.arch / "a.pct");
       },
       {"arch/a.txt"}, 30,
       [](const Tree&) {
         return "vorlan4: arch/a.pct is a symbolic link to sub/../../outside/v, which leads out of arch/: "
                "nothing is written through it";
       },
       nullptr},
      {"a folder below -o DIR",
       [](const Tree& t) {
         fs::create_directories(t.arch / "sub");
         fs::rename(t.arch / "a.txt", t.arch / "sub/a.txt");
         fs::create_directories(t.root / "out");
         fs::create_symlink("../outside", t.root / "out/sub");
       },
       {"-r", "-o", "out", "arch"}, 30,
       [](const Tree&) {
         return "vorlan4: out/sub is a symbolic link to ../outside, which leads out of out: nothing is written "
                "through it";
       },
       nullptr},
      {"links that stay below the root are followed",
       [](const Tree& t) {
         fs::create_directories(t.arch / "real");
         writeFileBytes(t.arch / "real/a-scores", "old\r\n");
         fs::create_symlink("real/a-scores", t.arch / "a.pct");
         fs::create_symlink(t.arch / "real/eigen", t.arch / "a.at.eigen.csv");
       },
       {"--export", "arch/a.txt"}, 0, [](const Tree&) { return std::string(); },
       [](const Tree& t) {
         EXPECT_TRUE(fs::is_symlink(t.arch / "a.pct"));
         EXPECT_EQ(readFileBytes(t.arch / "real/a-scores").size(), 12u * 44);
         EXPECT_EQ(readFileBytes(t.arch / "real/eigen").rfind("component,", 0), 0u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::find(c.args.begin(), c.args.end(), "--plot") != c.args.end() && !driver::picturesBuilt()) continue;
    const Tree t;
    writeFileBytes(t.arch / "a.txt", mapFile(12));
    c.setUp(t);
    const auto outside = snapshot(t.outside);
    std::vector<std::string> args = {VORLAN4_EXE, "-q"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto batch = runProgram(args, "", Cp932, t.root);
    EXPECT_EQ(batch.exitStatus, c.status) << batch.err;
    const std::string line = c.line(t);
    if (!line.empty()) {
      EXPECT_NE(batch.err.find(line + "\nvorlan4: severe (30): open failure, unit 8, file "), std::string::npos)
          << batch.err;
    }
    EXPECT_EQ(changedEntries(outside, snapshot(t.outside)), std::vector<std::string>{})
        << "nothing outside the root changes";
    EXPECT_TRUE(temporaryFiles(t.root).empty());
    if (c.check) c.check(t);
  }
}

// A folder of the archive swapped again and again (rename exchange) with a
// link that leads out of it while a batch writes there: each file's outputs
// go into the real folder, or the file fails; nothing outside changes and no
// temporary file is left.
TEST(BatchOutputs, AFolderSwappedForALinkDuringABatchSendsNothingOutside) {
  const Tree t;
  fs::create_directories(t.arch / "sub");
  constexpr int Files = 1000;
  for (int i = 0; i < Files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%03d", i);
    // The same data on both sides of the link, so that a file is read
    // whole whichever way its path leads.
    writeFileBytes(t.arch / "sub" / (std::string(name) + ".txt"), mapFile(8, i));
    writeFileBytes(t.outside / (std::string(name) + ".txt"), mapFile(8, i));
    writeFileBytes(t.outside / (std::string(name) + ".pct"), "precious\r\n");
  }
  fs::create_symlink("../outside", t.arch / "swap");
  const auto outside = snapshot(t.outside);
  const std::string sub = (t.arch / "sub").string(), swap = (t.arch / "swap").string();
  std::atomic<bool> done{false};
  std::atomic<long> swaps{0};
  std::thread swapper([&] {
    while (!done.load()) {
      if (::renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
    }
    // The real folder back under its own name.
    if (fs::is_symlink(t.arch / "sub")) ::renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE);
  });
  const auto batch = runProgram({VORLAN4_EXE, "-q", "-r", "-j", "8", "arch"}, "", Cp932, t.root);
  done = true;
  swapper.join();
  EXPECT_GT(swaps.load(), 0);
  std::istringstream err(batch.err);
  for (std::string line; std::getline(err, line);)
    if (line.find("severe (") != std::string::npos) {
      EXPECT_TRUE(line.find("severe (29)") != std::string::npos || line.find("severe (30)") != std::string::npos ||
                  line.find("severe (39)") != std::string::npos)
          << line;
    }
  EXPECT_EQ(changedEntries(outside, snapshot(t.outside)), std::vector<std::string>{}) << batch.err.substr(0, 2000);
  EXPECT_TRUE(temporaryFiles(t.root).empty());
  for (const auto& entry : fs::directory_iterator(t.arch / "sub")) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name.ends_with(".txt") || (name.ends_with(".pct") && readFileBytes(entry.path()).size() == 8u * 44))
        << name;
  }
}

// A FIFO that takes a score file's place after the file was looked at is
// never written into: the batch does not wait on it, puts no byte into it,
// and fails the file with 30 (strace holds the batch in the flush of the
// score file's temporary file, made just after the look, while the test
// puts the FIFO there).
TEST(BatchOutputs, AFifoPutInAFilesPlaceAfterItsLookIsNeverWrittenInto) {
  if (!straceUsable()) GTEST_SKIP() << "strace (Debian's strace) is needed, on the program itself";
  const Tree t;
  writeFileBytes(t.arch / "a.txt", mapFile(12));
  writeFileBytes(t.arch / "a.pct", "old scores\r\n");
  const int watch = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, t.arch.c_str(), IN_CREATE), 0);
  const Started batch = start({"/usr/bin/strace", "-f", "-o", "/dev/null", "-e", "trace=fdatasync", "-e",
                               "inject=fdatasync:delay_enter=2000000:when=1", VORLAN4_EXE, "-q", "arch/a.txt"},
                              t.root, {{"VORLAN4_CONSOLE_ENCODING", "cp932"}, {"ASAN_OPTIONS", "detect_leaks=0"}});
  waitForEvent(watch, ".vorlan4-");
  ASSERT_EQ(::mkfifo((t.root / "fifo").c_str(), 0666), 0);
  fs::rename(t.root / "fifo", t.arch / "a.pct");
  const int reader = ::open((t.arch / "a.pct").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const auto result = finish(batch);
  ::close(watch);
  EXPECT_EQ(result.exitStatus, 30) << result.err;
  EXPECT_EQ(programLines(result.err),
            "vorlan4: not a regular file but a FIFO (named pipe)\n"
            "vorlan4: severe (30): open failure, unit 8, file arch/a.pct\n");
  char byte;
  EXPECT_LE(::read(reader, &byte, 1), 0) << "nothing went into the pipe";
  ::close(reader);
  EXPECT_TRUE(fs::is_fifo(t.arch / "a.pct"));
  EXPECT_TRUE(temporaryFiles(t.root).empty());
}

// A small file system of its own (a tmpfs), as root may mount one.
class SmallDisk {
 public:
  SmallDisk(const fs::path& at, const char* size) : at_(at) {
    fs::create_directories(at);
    mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  // Leaves about `free` bytes free, with a file of its own.
  void fill(std::size_t free) const {
    struct statvfs info {};
    ::statvfs(at_.c_str(), &info);
    const std::size_t available = static_cast<std::size_t>(info.f_bavail) * info.f_frsize;
    writeFileBytes(at_ / ".filler", std::string(available > free ? available - free : 0, 'x'));
  }

 private:
  fs::path at_;
  bool mounted_ = false;
};

// A disk that fills up in the middle of a file's outputs (its score file
// and the first CSV files fit, the scores do not): none of its outputs
// replaces its old file, none is new, and no temporary file is left.
TEST(BatchOutputs, AFullDiskInTheMiddleOfAFilesOutputsReplacesNoneOfThem) {
  const Tree t;
  const SmallDisk disk(t.root / "small", "512k");
  if (!disk.mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here (root may)";
  fs::copy_file(fs::path(VORLAN4_SOURCE_DIR) / "examples/drive-d/data/map/sample.txt", t.arch / "sample.txt");
  writeFileBytes(t.root / "small/sample.pct", "old scores\r\n");
  writeFileBytes(t.root / "small/sample.at.eigen.csv", "old eigen\n");
  writeFileBytes(t.root / "small/sample.at.shares.csv", "old shares\n");
  disk.fill(96 * 1024);
  auto outputs = [&] {
    auto files = snapshot(t.root / "small");
    files.erase(".filler");
    return files;
  };
  const auto before = outputs();
  const auto batch = runProgram({VORLAN4_EXE, "-q", "--export", "-o", "small", "arch/sample.txt"}, "", Cp932, t.root);
  EXPECT_EQ(batch.exitStatus, 38);
  EXPECT_EQ(batch.err.rfind(std::string("vorlan4: ") + std::strerror(ENOSPC) +
                                "\nvorlan4: severe (38): error during write, unit 8, file small/sample.at.",
                            0),
            0u)
      << batch.err;
  EXPECT_EQ(changedEntries(before, outputs()), std::vector<std::string>{});
}

// The order of the calls that make a replacement durable, as strace sees
// them: each temporary file that replaces a file is flushed before its
// rename (a new file need not be), and each folder that had a name put in
// is flushed once, after its last rename. The first run makes every file,
// the second changes every one.
TEST(BatchOutputs, AReplacementReachesTheDiskBeforeItsNameAndEachFolderOnceAtTheEnd) {
  if (!straceUsable()) GTEST_SKIP() << "strace (Debian's strace) is needed, on the program itself";
  const Tree t;
  fs::create_directories(t.root / "tables");
  for (int seed : {0, 1}) {
    writeFileBytes(t.arch / "a.txt", mapFile(12, seed));
    writeFileBytes(t.arch / "b.txt", mapFile(14, seed + 2));
    const fs::path trace = t.root / "trace";
    const auto batch = runProgram({"/usr/bin/strace", "-f", "-y", "-qq", "-o", trace.string(), "-e",
                                   "trace=fsync,fdatasync,rename,renameat,renameat2", VORLAN4_EXE, "-q", "--export",
                                   "--table", "tables/t.csv", "arch/a.txt", "arch/b.txt"},
                                  "", {{"VORLAN4_CONSOLE_ENCODING", "cp932"}, {"ASAN_OPTIONS", "detect_leaks=0"}},
                                  t.root);
    ASSERT_EQ(batch.exitStatus, 0) << batch.err;
    SCOPED_TRACE(seed == 0 ? "first run" : "a run that changes every file");
    std::istringstream lines(readFileBytes(trace));
    // A call of one thread may be cut by another's ("<unfinished ...>"):
    // its arguments come first, before anything the thread does next.
    const std::regex flush(R"((?:fdatasync|fsync)\(\d+<([^>]*)>)");
    const std::regex rename(R"re(renameat2?\(\d+<([^>]*)>, "([^"]+)", \d+<[^>]*>, "([^"]+)")re");
    std::set<std::string> flushedFiles;
    std::map<std::string, int> folderFlushes;
    std::set<std::string> renamedInto;
    int renames = 0;
    for (std::string line; std::getline(lines, line);) {
      std::smatch m;
      if (std::regex_search(line, m, rename)) {
        ++renames;
        const std::string folder = m[1];
        EXPECT_EQ(folderFlushes.count(folder), 0u) << "a folder flushed before its last rename: " << line;
        renamedInto.insert(folder);
        if (seed == 1) {
          EXPECT_EQ(flushedFiles.count(folder + "/" + m[2].str()), 1u) << "not flushed before its rename: " << line;
        }
      } else if (std::regex_search(line, m, flush)) {
        const fs::path path = m[1].str();
        if (path.filename().string().rfind(".vorlan4-", 0) == 0)
          flushedFiles.insert(path.string());
        else
          ++folderFlushes[path.string()];
      }
    }
    EXPECT_EQ(renames, 2 * 6 + 1);
    EXPECT_EQ(renamedInto, (std::set<std::string>{fs::canonical(t.arch).string(), fs::canonical(t.root / "tables").string()}));
    for (const std::string& folder : renamedInto) EXPECT_EQ(folderFlushes[folder], 1) << folder;
  }
}

// A replacement keeps the owner and the group of the file it replaces
// where the process may give them (root may), and its permissions.
TEST(BatchOutputs, AReplacedFileKeepsItsOwnerGroupAndPermissions) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  const Tree t;
  writeFileBytes(t.arch / "a.txt", mapFile(12));
  writeFileBytes(t.arch / "a.pct", "old scores\r\n");
  ASSERT_EQ(::chown((t.arch / "a.pct").c_str(), 65534, 65534), 0);
  fs::permissions(t.arch / "a.pct", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const auto batch = runProgram({VORLAN4_EXE, "-q", "arch/a.txt"}, "", Cp932, t.root);
  ASSERT_EQ(batch.exitStatus, 0) << batch.err;
  struct stat info {};
  ASSERT_EQ(::stat((t.arch / "a.pct").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_EQ(info.st_gid, 65534u);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(readFileBytes(t.arch / "a.pct").size(), 12u * 44);
}

}  // namespace

namespace {

// The table may be none of the batch's inputs and outputs: a map file named
// or found in a folder (also through a link, also under --check), a list,
// a score or result file of the run, or any name of a map file. Each is
// refused (status 2) before anything runs, and nothing changes.
TEST(BatchOutputs, TheTableIsNoneOfTheFilesTheBatchReadsOrWrites) {
  struct Case {
    std::vector<std::string> args;
    std::string problem;
  };
  const std::string again = ": choose another name.\nTry 'vorlan4 --help' for more information.\n";
  const std::vector<Case> cases = {
      {{"--table", "maps/s01.txt", "maps/s01.txt", "maps/s02.txt"},
       "the table 'maps/s01.txt' has the name of a map file (.txt or .stt)"},
      {{"--check", "--table", "maps/s01.txt", "maps/s01.txt", "maps/s02.txt"},
       "the table 'maps/s01.txt' has the name of a map file (.txt or .stt)"},
      {{"--table", "new.STT", "maps"}, "the table 'new.STT' has the name of a map file (.txt or .stt)"},
      {{"--table", "link.csv", "maps"}, "the table 'link.csv' is the map file 'maps/s01.txt' of this batch"},
      {{"--table", "maps/s01.pct", "maps/s01.txt", "maps/s02.txt"},
       "the table 'maps/s01.pct' is the score file 'maps/s01.pct' of this batch"},
      {{"--export", "--table", "maps/s02.at.eigen.csv", "maps"},
       "the table 'maps/s02.at.eigen.csv' is the result file 'maps/s02.at.eigen.csv' of this batch"},
      {{"--table", "list", "--files-from", "list"}, "the table 'list' is the file list 'list' of this batch"},
      {{"-o", "out", "--table", "out/s01.pct", "maps"},
       "the table 'out/s01.pct' is the score file 'out/s01.pct' of this batch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args[2]);
    const Tree t;
    fs::create_directories(t.root / "maps");
    fs::create_directories(t.root / "out");
    writeFileBytes(t.root / "maps/s01.txt", mapFile(10));
    writeFileBytes(t.root / "maps/s02.txt", mapFile(10, 1));
    writeFileBytes(t.root / "maps/s01.pct", "old scores\r\n");
    writeFileBytes(t.root / "out/s01.pct", "old scores\r\n");
    writeFileBytes(t.root / "list", "maps/s01.txt\n");
    fs::create_symlink("maps/s01.txt", t.root / "link.csv");
    const auto before = snapshot(t.root);
    std::vector<std::string> args = {VORLAN4_EXE, "-q"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto batch = runProgram(args, "", Cp932, t.root);
    EXPECT_EQ(batch.exitStatus, 2);
    EXPECT_EQ(batch.err, "vorlan4: " + c.problem + again);
    EXPECT_EQ(snapshot(t.root), before);
  }
  // Any other name is the batch's own.
  const Tree t;
  fs::create_directories(t.root / "maps");
  writeFileBytes(t.root / "maps/s01.txt", mapFile(10));
  const auto batch = runProgram({VORLAN4_EXE, "-q", "--table", "maps/table.csv", "maps"}, "", Cp932, t.root);
  EXPECT_EQ(batch.exitStatus, 0) << batch.err;
  EXPECT_EQ(readFileBytes(t.root / "maps/table.csv").rfind("path,kind,", 0), 0u);
}

}  // namespace

namespace {

// A data file rewritten between its two readings (strace holds the second
// opening back while the test rewrites the file, once the first reading has
// closed it): the file fails, saying so, and its old score file stays.
TEST(BatchOutputs, ADataFileChangedBetweenItsTwoReadingsFailsAndWritesNothing) {
  if (!straceUsable()) GTEST_SKIP() << "strace (Debian's strace) is needed, on the program itself";
  const Tree t;
  const std::string data = mapFile(12);
  writeFileBytes(t.arch / "a.txt", data);
  writeFileBytes(t.arch / "a.pct", "old scores\r\n");
  std::string relabelled = data;
  relabelled[relabelled.find('\n') + 1] = '9';  // the first record's label, 3, becomes 9
  const int watch = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, t.arch.c_str(), IN_CLOSE_NOWRITE | IN_CLOSE_WRITE), 0);
  const Started batch = start({"/usr/bin/strace", "-f", "-o", "/dev/null", "-P", "arch/a.txt", "-e", "trace=openat",
                               "-e", "inject=openat:delay_enter=2000000:when=2", VORLAN4_EXE, "-q", "arch/a.txt"},
                              t.root, {{"VORLAN4_CONSOLE_ENCODING", "cp932"}, {"ASAN_OPTIONS", "detect_leaks=0"}});
  waitForEvent(watch, "a.txt");
  ::close(watch);
  const int file = ::open((t.arch / "a.txt").c_str(), O_WRONLY);
  ASSERT_EQ(::pwrite(file, relabelled.data(), relabelled.size(), 0), static_cast<ssize_t>(relabelled.size()));
  ::close(file);
  const auto result = finish(batch);
  EXPECT_EQ(result.exitStatus, 39) << result.err;
  EXPECT_EQ(programLines(result.err),
            "vorlan4: arch/a.txt changed between its two readings, so nothing is written for it\n"
            "vorlan4: severe (39): error during read, unit 7, file arch/a.txt\n");
  EXPECT_EQ(readFileBytes(t.arch / "a.pct"), "old scores\r\n");
  EXPECT_TRUE(temporaryFiles(t.root).empty());
}

}  // namespace

namespace {

// Names are shown on standard output and standard error with their control
// characters as C escapes, as `ls -b` shows them: an escape sequence in a
// name never reaches the terminal, and a newline in one cannot begin a line
// of its own (a forged "PATH: same"). The table keeps every name exactly.
TEST(BatchOutputs, NamesAreShownWithTheirControlCharactersEscaped) {
  const Tree t;
  const std::string forged = "ok.txt: same\nforged.txt";
  const std::string coloured = "\x1b[31mred\x1b[0m\t.txt";
  writeFileBytes(t.arch / forged, mapFile(6));
  writeFileBytes(t.arch / coloured, mapFile(6, 1));
  const auto check = runProgram({VORLAN4_EXE, "--check", "--table", "t.csv", "arch", "arch/gone\r.txt"}, "", Cp932,
                                t.root);
  EXPECT_EQ(check.exitStatus, 29) << check.err;
  EXPECT_EQ(check.out,
            "arch/\\033[31mred\\033[0m\\t.txt: no score file (arch/\\033[31mred\\033[0m\\t.pct)\n"
            "arch/ok.txt: same\\nforged.txt: no score file (arch/ok.txt: same\\nforged.pct)\n");
  EXPECT_EQ(check.err,
            "vorlan4: severe (29): file not found, unit 7, file arch/gone\\r.txt\n"
            "vorlan4: 3 files: 2 analysed (0 same, 0 differ, 2 without a score file), 1 failed (29: 1)\n");
  const std::string table = readFileBytes(t.root / "t.csv");
  EXPECT_NE(table.find("\n\"arch/" + forged + "\",AT,"), std::string::npos) << table;
  EXPECT_NE(table.find("\narch/" + coloured + ",AT,"), std::string::npos) << table;

  const auto batch = runProgram({VORLAN4_EXE, "arch/" + coloured}, "", Cp932, t.root);
  EXPECT_EQ(batch.exitStatus, 0) << batch.err;
  EXPECT_EQ(batch.out.rfind("==> arch/\\033[31mred\\033[0m\\t.txt <==\n", 0), 0u) << batch.out;
  EXPECT_EQ(batch.out.find('\x1b'), std::string::npos);
}

}  // namespace

namespace {

// The data files are only read by a batch and a check: a watcher sees them
// closed after reading, never after a write (which would tell it that they
// changed).
TEST(BatchOutputs, DataFilesAreOpenedForReadingOnly) {
  const Tree t;
  writeFileBytes(t.arch / "a.txt", mapFile(8));
  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, t.arch.c_str(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE), 0);
  for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--check"}, {"--export", "--table", "t.csv"}}) {
    std::vector<std::string> args = {VORLAN4_EXE, "-q"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("arch/a.txt");
    runProgram(args, "", Cp932, t.root);
  }
  int readings = 0, writings = 0;
  alignas(inotify_event) char buffer[8192];
  for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;) {
    for (char* at = buffer; at < buffer + got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      if (event->len > 0 && std::string(event->name) == "a.txt") {
        readings += (event->mask & IN_CLOSE_NOWRITE) != 0;
        writings += (event->mask & IN_CLOSE_WRITE) != 0;
      }
      at += sizeof(inotify_event) + event->len;
    }
  }
  ::close(watch);
  EXPECT_GT(readings, 0);  // (equal events that follow each other are told once)
  EXPECT_EQ(writings, 0);
}

}  // namespace

namespace {

// A rename that fails (strace makes the first one fail) is reported as
// such, naming both paths; as it is the first of the file's outputs to go
// in place, none of them replaces its old file, and no temporary file is
// left.
TEST(BatchOutputs, ARenameThatFailsNamesBothPathsAndReplacesNothing) {
  if (!straceUsable()) GTEST_SKIP() << "strace (Debian's strace) is needed, on the program itself";
  const Tree t;
  writeFileBytes(t.arch / "a.txt", mapFile(12));
  writeFileBytes(t.arch / "a.pct", "old scores\r\n");
  writeFileBytes(t.arch / "a.at.eigen.csv", "old eigen\n");
  const auto before = snapshot(t.arch);
  const auto batch = runProgram({"/usr/bin/strace", "-f", "-o", "/dev/null", "-e", "trace=renameat,renameat2,rename",
                                 "-e", "inject=renameat,renameat2,rename:error=EXDEV:when=1", VORLAN4_EXE, "-q",
                                 "--export", "arch/a.txt"},
                                "", {{"VORLAN4_CONSOLE_ENCODING", "cp932"}, {"ASAN_OPTIONS", "detect_leaks=0"}},
                                t.root);
  EXPECT_EQ(batch.exitStatus, 38) << batch.err;
  const std::string shown = programLines(batch.err);
  const std::regex expected(std::string("vorlan4: ") + std::strerror(EXDEV) +
                            "\nvorlan4: cannot rename arch/\\.vorlan4-[0-9]+-[0-9]+\\.tmp to arch/a\\.pct\n"
                            "vorlan4: severe \\(38\\): error during write, unit 8, file arch/a\\.pct\n");
  EXPECT_TRUE(std::regex_match(shown, expected)) << shown;
  EXPECT_EQ(changedEntries(before, snapshot(t.arch)), std::vector<std::string>{});
}

}  // namespace
