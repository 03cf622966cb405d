// Faults of the files, met by the executable as a separate process through
// the real file system: a score file on a full device or marked read-only,
// a data file removed or cut between its two readings, a record too long to
// hold. Each run ends with its one report and exit status, and nothing
// outside the score file changes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "faults/fault_process.h"

namespace {

namespace fs = std::filesystem;
using fault_support::FaultRun;
using fault_support::Output;

class FileFaults : public ::testing::Test {
 protected:
  void SetUp() override { drive_ = fault_support::makeDrive(); }
  void TearDown() override { fault_support::removeDrive(drive_); }

  fs::path map(const std::string& name) const { return drive_ / "data" / "map" / name; }
  FaultRun run(const std::string& replies) const {
    FaultRun r;
    r.replies = replies;
    r.driveD = drive_;
    r.env = {{"VORLAN4_DRIVE_D", drive_.string()}, {"VORLAN4_CONSOLE_ENCODING", "cp932"}};
    return r;
  }

  fs::path drive_;
};

std::string reportLine(int number, const std::string& message) {
  return "vorlan4: severe (" + std::to_string(number) + "): " + message + "\n";
}
std::string systemLine(int error) { return std::string("vorlan4: ") + std::strerror(error) + "\n"; }

TEST_F(FileFaults, ScoreFileOnAFullDeviceIsAWriteFailureWithTheSystemText) {
  fault_support::writeFileBytes(map("at1.txt"), fault_support::referenceData("at_n001", "at1.txt"));
  fs::create_symlink("/dev/full", map("at1.pct"));
  const auto before = fault_support::snapshot(drive_);
  const auto result = fault_support::runToEnd(run("1\nat1\n"));
  EXPECT_EQ(result.exitStatus, 38);
  EXPECT_EQ(result.err.rfind(systemLine(ENOSPC) +
                                 reportLine(38, "error during write, unit 8, file d:\\data\\map\\at1.pct"),
                             0),
            0u)
      << result.err;
  EXPECT_EQ(fault_support::snapshot(drive_), before);
}

// The score file's folder on a full disk (a small tmpfs, which root may
// mount): the records go to a new file beside the old one, and the write
// that finds no room fails the run with the old file as it was, whole, and
// no temporary file left; the file is never cut.
TEST_F(FileFaults, AFullDiskLeavesTheOldScoreFileWhole) {
  const fs::path folder = map("");
  if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k,mode=0777") != 0)
    GTEST_SKIP() << "a tmpfs cannot be mounted here (root may)";
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{folder};
  fault_support::writeFileBytes(map("at1.txt"), fault_support::referenceData("at_n001", "at1.txt"));
  const std::string old(100, 'o');
  fault_support::writeFileBytes(map("at1.pct"), old);
  {
    // Every block the disk has left taken by a file of its own.
    std::string filler(64 << 10, 'x');
    const int fd = ::open(map(".filler").c_str(), O_WRONLY | O_CREAT, 0644);
    while (::write(fd, filler.data(), filler.size()) > 0) {
    }
    ::close(fd);
  }
  auto files = [&] {
    auto found = fault_support::snapshot(folder);
    found.erase(".filler");
    return found;
  };
  const auto before = files();
  const auto result = fault_support::runToEnd(run("1\nat1\n"));
  EXPECT_EQ(result.exitStatus, 38);
  EXPECT_EQ(result.err.rfind(systemLine(ENOSPC) +
                                 reportLine(38, "error during write, unit 8, file d:\\data\\map\\at1.pct"),
                             0),
            0u)
      << result.err;
  EXPECT_EQ(fault_support::readFileBytes(map("at1.pct")), old);
  EXPECT_EQ(files(), before) << "no temporary file is left";
}

TEST_F(FileFaults, ReadOnlyScoreFileIsConnectedAndRefusesItsFirstRecord) {
  // Root passes every mode bit; the run then goes as the user nobody.
  fault_support::writeFileBytes(map("at1.txt"), fault_support::referenceData("at_n001", "at1.txt"));
  fault_support::writeFileBytes(map("at1.pct"), "old scores\r\n");
  fs::permissions(map("at1.txt"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(map("at1.pct"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const auto before = fault_support::snapshot(drive_);
  FaultRun r = run("1\nat1\n");
  r.asOrdinaryUser = true;
  const auto result = fault_support::runToEnd(r);
  EXPECT_EQ(result.exitStatus, 47) << result.err;
  EXPECT_EQ(result.err.rfind(
                reportLine(47, "write to READONLY file, unit 8, file d:\\data\\map\\at1.pct"), 0),
            0u)
      << result.err;
  EXPECT_NE(result.out.find("eigen_vector"), std::string::npos) << "the data file was read";
  EXPECT_EQ(fault_support::snapshot(drive_), before);
}

TEST_F(FileFaults, RecordTooLongForTheBufferIsItsOwnFailure) {
  // 17 MiB without a line end, after a valid count.
  std::string data = "1\n";
  data.append(std::size_t{17} << 20, '7');
  fault_support::writeFileBytes(map("long.txt"), data);
  const auto before = fault_support::snapshot(drive_);
  const auto result = fault_support::runToEnd(run("1\nlong\n"));
  EXPECT_EQ(result.exitStatus, 22);
  EXPECT_NE(result.err.find(reportLine(22, "input record too long, unit 7, file d:\\data\\map\\long.txt")),
            std::string::npos)
      << result.err.substr(0, 400);
  EXPECT_TRUE(fault_support::snapshot(drive_) == before);
}

// The data file changes while the run is between its two readings. The
// console output is a one-page pipe that the test has filled so far that the
// last line of the contribution report cannot go in: the run stops in that
// write, after its first reading and before its second, until the test
// drains the pipe. Where the pipe must stand is measured by a normal run.
class BetweenReadings : public FileFaults {
 protected:
  static constexpr int PipePage = 4096;

  void SetUp() override {
    FileFaults::SetUp();
    data_ = fault_support::referenceData("at_n060", "at60.txt");
    fault_support::writeFileBytes(map("at60.txt"), data_);
    const auto normal = fault_support::runToEnd(run("1\nat60\n"));
    ASSERT_EQ(normal.exitStatus, 0) << normal.err;
    // The second count line follows the last report line.
    const std::size_t second = normal.out.rfind("na: ");
    ASSERT_NE(second, std::string::npos);
    const std::size_t lineStart = normal.out.rfind('\n', second);
    reportEnd_ = normal.out.rfind('\n', lineStart - 1) + 1;  // start of the last report line
    lastLine_ = lineStart + 1 - reportEnd_;
    ASSERT_LT(reportEnd_ + lastLine_, static_cast<std::size_t>(PipePage));
    fs::remove(map("at60.pct"));
  }

  // Runs until the run waits in the write of the last report line, calls
  // `change`, then lets the run go on and returns its result.
  template <typename Change>
  fault_support::FaultResult runWithChange(Change change) {
    FaultRun r = run("1\nat60\n");
    r.output = Output::Pipe;
    r.pipeCapacity = PipePage;
    // Room for everything before the last report line, not for that line.
    r.pipePrefill.assign(PipePage - reportEnd_ - lastLine_ + 1, '#');
    int pipeRead = -1;
    const pid_t child = fault_support::start(r, &pipeRead);
    const std::size_t waiting = r.pipePrefill.size() + reportEnd_;
    // The run is held by the full pipe, so the bytes in it reach `waiting`
    // and stay there; wait for that (or for more, which would be a fault,
    // or for the run's end), however long the machine takes.
    int held = 0;
    for (;;) {
      ::ioctl(pipeRead, FIONREAD, &held);
      if (static_cast<std::size_t>(held) >= waiting || fault_support::ended(child)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::ioctl(pipeRead, FIONREAD, &held);
    EXPECT_EQ(static_cast<std::size_t>(held), waiting) << "the run did not stop where expected";
    change();
    std::string out;
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipeRead, buffer, sizeof buffer)) > 0;)
      out.append(buffer, static_cast<std::size_t>(got));
    ::close(pipeRead);
    auto result = fault_support::finish(child, r);
    result.out = out.substr(r.pipePrefill.size());
    return result;
  }

  std::string data_;
  std::size_t reportEnd_ = 0;
  std::size_t lastLine_ = 0;
};

TEST_F(BetweenReadings, RemovedDataFileIsNotFoundAtTheSecondReading) {
  const auto result = runWithChange([this] { fs::remove(map("at60.txt")); });
  EXPECT_EQ(result.exitStatus, 29);
  EXPECT_EQ(result.err.rfind(reportLine(29, "file not found, unit 7, file d:\\data\\map\\at60.txt"), 0),
            0u)
      << result.err;
  EXPECT_NE(result.out.find("eigen_vector"), std::string::npos);
  EXPECT_FALSE(fs::exists(map("at60.pct"))) << "no score file after a failed reading";
}

TEST_F(BetweenReadings, ShortenedDataFileEndsTheSecondReadingAtItsEnd) {
  // Keep the count and the first 30 records (two lines each).
  std::size_t cut = 0;
  for (int line = 0; line < 1 + 2 * 30; ++line) cut = data_.find('\n', cut) + 1;
  const auto result = runWithChange([&] { fs::resize_file(map("at60.txt"), cut); });
  EXPECT_EQ(result.exitStatus, 24);
  EXPECT_EQ(
      result.err.rfind(reportLine(24, "end-of-file during read, unit 7, file d:\\data\\map\\at60.txt"), 0),
      0u)
      << result.err;
  EXPECT_EQ(fault_support::readFileBytes(map("at60.txt")), data_.substr(0, cut));
  EXPECT_FALSE(fs::exists(map("at60.pct")));
}

// A label rewritten in place, the file keeping its size: the second reading
// must see it, so the score file carries the new label with the shares of
// the first reading.
TEST_F(BetweenReadings, RelabelledRecordReachesTheScoreFile) {
  std::size_t labelLine = 0;  // record 5's label, on line 10
  for (int line = 1; line < 10; ++line) labelLine = data_.find('\n', labelLine) + 1;
  ASSERT_EQ(data_.substr(labelLine, 2), "5\n");
  std::string relabelled = data_;
  relabelled[labelLine] = '9';
  const auto result = runWithChange([&] { fault_support::writeFileBytes(map("at60.txt"), relabelled); });
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  std::string expected =
      fault_support::readFileBytes(fs::path(VORLAN4_TEST_DATA) / "golden" / "at_n060" / "scores.bin");
  const std::size_t record5 = 4 * 44;
  ASSERT_EQ(expected.substr(record5, 14), "    5\t       5");
  expected[record5 + 13] = '9';
  EXPECT_EQ(fault_support::readFileBytes(map("at60.pct")), expected);
}

}  // namespace
