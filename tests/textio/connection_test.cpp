// File connections through the real file system, with a temporary directory
// tree standing for drive D: connection rules and their failure reports,
// records read (line ends, end mark, longest record) and records written
// (cutting, read-only connections, refused writes).
#include "textio/connection.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/console.h"
#include "platform/filesystem.h"
#include "textio/failure_report.h"
#include "textio/run_end.h"

#include "support/environment.h"
#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;
using textio::FileStatus;

// The expected reports spell these numbers out as "unit 7" and "unit 8", and some tests pass 7 or
// 8 directly, so a change here has to reach those places too.
constexpr int DataUnit = 7;
constexpr int ScoreUnit = 8;
// 16 << 20 is 16,777,216 bytes. A record of exactly this size is still read and one byte more ends
// the run with status 22; the line end after the record is not counted.
constexpr std::size_t LongestRecord = std::size_t{16} << 20;

using testing_support::UnprivilegedScope;

// A 32-byte path field as the program holds it: the path, then blanks.
std::string field(const std::string& path) {
  std::string text = path;
  // resize() cuts as well as pads: a path over 32 bytes would silently lose its tail. The longest
  // one used here, d:\data\map\hidden.txt, has 22.
  text.resize(32, ' ');
  return text;
}

// What a step left behind, as collected by attempt(): the status carried by RunEnded, and the
// captured error stream split into lines without their line feeds.
struct Outcome {
  int exitStatus = -1;  // -1: the run did not end
  std::vector<std::string> errorLines;
};

// Gives each test a fresh directory tree mapped as drive D. The connections, the drive map and the
// console streams belong to the whole process, not to the fixture object, so SetUp and TearDown
// must both put them into a known state; otherwise one test's leftovers would reach the next.
class Connections : public ::testing::Test {
 protected:
  void SetUp() override {
    savedEncoding_ = platform::consoleEncoding();
    platform::consoleSetEncoding(platform::ConsoleEncoding::Cp932);  // report bytes unchanged
    // mkdtemp replaces the six X's in place, so the pattern has to be a writable string, and
    // afterwards it holds the name of the new directory.
    std::string pattern = (fs::temp_directory_path() / "vorlan4-conn-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // mkdtemp creates the directory for its owner alone. Without read and search permission for
    // others, a test that has switched to the user "nobody" could not reach any file below it.
    fs::permissions(root_, fs::perms::owner_all | fs::perms::others_read |
                               fs::perms::others_exec);
    drive_ = root_ / "d";
    map_ = drive_ / "data" / "map";
    fs::create_directories(map_);
    // Mappings left over from elsewhere are dropped first, so that D is the only drive known; the
    // case that opens e:\abc.txt relies on E having no directory.
    platform::clearDriveDirectories();
    ASSERT_TRUE(platform::setDriveDirectory('d', drive_.string()));
  }
  // Also runs after a failed assertion, so it assumes nothing about how far the test came: units
  // may still be connected, and the console may still write to a stream of attempt() if a foreign
  // exception left it early. Files are released before their directory is removed.
  void TearDown() override {
    textio::releaseAllFiles();
    platform::consoleUseStreams(nullptr, nullptr, nullptr);
    platform::consoleSetEncoding(savedEncoding_);
    platform::clearDriveDirectories();
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
      // fs::permissions follows symbolic links, so without this check the added bits would be
      // applied to /dev/full and /proc/self/mem, which some tests link to.
      if (!fs::is_symlink(entry.symlink_status()))
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
    }
    // Removes the links themselves and never what they point to.
    fs::remove_all(root_);
  }

  // Runs `step` with the error stream captured; the exit status of the run
  // if it ended, and the lines of the error stream.
  Outcome attempt(const std::function<void()>& step) {
    std::FILE* err = std::tmpfile();
    // An EXPECT, because the ASSERT macros return without a value and cannot be used in a function
    // that returns one.
    EXPECT_NE(err, nullptr);
    platform::consoleUseStreams(nullptr, nullptr, err);
    Outcome outcome;
    // Only RunEnded counts as the end of a run. Any other exception passes through to the test
    // framework and fails the test.
    try {
      step();
    } catch (const textio::RunEnded& end) {
      outcome.exitStatus = end.exitStatus;
    }
    // The console lets go of the stream before it is read back, so nothing can be written into it
    // in between. The rewind that follows is also what allows a stream just written to be read.
    platform::consoleUseStreams(nullptr, nullptr, nullptr);
    std::rewind(err);
    char line[4096];
    // A line of more than 4095 bytes would arrive as several entries; the reports compared here
    // are far shorter.
    while (std::fgets(line, sizeof line, err) != nullptr) {
      std::string text = line;
      if (!text.empty() && text.back() == '\n') text.pop_back();
      outcome.errorLines.push_back(text);
    }
    std::fclose(err);
    return outcome;
  }

  // All records of the unit until the end of the file.
  std::vector<std::string> readAll(int unit) {
    // Each record is copied out of its view into a string, so the result stays valid after further
    // reads and after the unit is released.
    std::vector<std::string> records;
    std::string_view record;
    while (textio::readFileRecordInPlace(unit, record)) records.emplace_back(record);
    return records;
  }

  // Writes the bytes to r.txt and reads them back through a complete connect, read and release
  // cycle. It overwrites any earlier r.txt and uses the data unit, so that unit must be free when
  // this is called.
  std::vector<std::string> recordsOf(const std::string& bytes) {
    testing_support::writeFileBytes(map_ / "r.txt", bytes);
    textio::connectFile(DataUnit, field("d:\\data\\map\\r.txt"), "old");
    std::vector<std::string> records = readAll(DataUnit);
    textio::releaseFile(DataUnit);
    return records;
  }

  static std::string reportLine(int number, const std::string& message) {
    return "vorlan4: severe (" + std::to_string(number) + "): " + message;
  }

  platform::ConsoleEncoding savedEncoding_{};
  // As a member it is built before SetUp runs and destroyed after TearDown, so the caller's
  // variables are absent for the whole life of the test.
  testing_support::SettingsScope settings_;  // no drive of the caller's (VORLAN4_DRIVE_*)
  fs::path root_, drive_, map_;
};

TEST_F(Connections, MissingDataFileIsReportedByItsFullPath) {
  const Outcome outcome =
      attempt([] { textio::connectFile(DataUnit, field("d:\\data\\map\\abc.txt"), "old"); });
  EXPECT_EQ(outcome.exitStatus, 29);
  ASSERT_FALSE(outcome.errorLines.empty());
  EXPECT_EQ(outcome.errorLines[0],
            reportLine(29, "file not found, unit 7, file d:\\data\\map\\abc.txt"));
  // Status "old" must not create the file it fails to find.
  EXPECT_FALSE(fs::exists(map_ / "abc.txt"));
  EXPECT_FALSE(textio::isConnected(DataUnit));
}

TEST_F(Connections, ConnectionFailuresByTheFileSystemsAnswer) {
  fs::create_directories(map_ / "dir.txt");
  // Both names differ from two.txt only in case and neither matches exactly, so the name is
  // ambiguous and gives 43. With a single variant the file would be found, as
  // CaseVariantOfANameIsFound shows.
  testing_support::writeFileBytes(map_ / "Two.txt", "1\n");
  testing_support::writeFileBytes(map_ / "TWO.txt", "2\n");
  // Some cases hinge on one byte. In d:\data\map\..\..\..\x.txt two steps up reach the root and
  // the third stays there, giving d:\x.txt. The second byte of 表 is a backslash and that of ポ is
  // "|"; taken as characters of their own they would split or spoil the name, so status 29 instead
  // of 43 shows that double-byte characters are kept whole.
  struct Case {
    std::string name;
    int unit;
    int number;
    std::string message;
    std::string firstLine;  // the line before the report, if any
  } cases[] = {
      {field("d:\\data\\map\\dir.txt"), 7, 30, "open failure, unit 7, file d:\\data\\map\\dir.txt",
       "vorlan4: Is a directory"},
      {field("d:\\data\\map\\a:b.txt"), 7, 43,
       "file name specification error, unit 7, file d:\\data\\map\\a:b.txt", ""},
      {field("d:\\data\\map\\a*.pct"), 8, 43,
       "file name specification error, unit 8, file d:\\data\\map\\a*.pct", ""},
      {std::string(32, '\0'), 8, 43, "file name specification error, unit 8, file ", ""},
      {std::string(32, ' '), 8, 43, "file name specification error, unit 8, file ", ""},
      {field("d:\\data\\map\\two.txt"), 7, 43,
       "file name specification error, unit 7, file d:\\data\\map\\two.txt", ""},
      {field("d:\\data\\map\\..\\..\\..\\x.txt"), 7, 29, "file not found, unit 7, file d:\\x.txt",
       ""},
      {field("d:\\data\\map\\\x95\x5C\x8E\xA6.txt"), 7, 29,  // 表示.txt
       "file not found, unit 7, file d:\\data\\map\\\x95\x5C\x8E\xA6.txt", ""},
      {field("d:\\data\\map\\\x83\x7C\x81\x5B\x83\x67.txt"), 7, 29,  // ポート.txt
       "file not found, unit 7, file d:\\data\\map\\\x83\x7C\x81\x5B\x83\x67.txt", ""},
      {field("e:\\abc.txt"), 7, 42, "no such device, unit 7, file e:\\abc.txt",
       "vorlan4: drive E: is not mapped to a host directory; map it with VORLAN4_DRIVE_E=DIR or "
       "--drive e=DIR"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = attempt([&] { textio::connectFile(c.unit, c.name, "old"); });
    EXPECT_EQ(outcome.exitStatus, c.number) << c.message;
    const std::vector<std::string> expected =
        c.firstLine.empty() ? std::vector<std::string>{reportLine(c.number, c.message)}
                            : std::vector<std::string>{c.firstLine, reportLine(c.number, c.message)};
    // Only the beginning of the output is compared, so further lines may follow the report. The
    // size check keeps the range below within the vector.
    ASSERT_GE(outcome.errorLines.size(), expected.size()) << c.message;
    EXPECT_EQ(std::vector<std::string>(outcome.errorLines.begin(),
                                       outcome.errorLines.begin() + expected.size()),
              expected);
  }
}

TEST_F(Connections, MissingDriveDirectoryNamesTheDirectoryTried) {
  // The directory is mapped but never created. FileStatus::Unknown may create a file, and the last
  // check makes sure that it does not create the drive's directory along with it.
  const fs::path missing = root_ / "nowhere";
  ASSERT_TRUE(platform::setDriveDirectory('d', missing.string()));
  const Outcome outcome = attempt(
      [] { textio::connectFile(ScoreUnit, field("d:\\data\\map\\abc.pct"), FileStatus::Unknown); });
  EXPECT_EQ(outcome.exitStatus, 42);
  ASSERT_GE(outcome.errorLines.size(), 2u);
  EXPECT_NE(outcome.errorLines[0].find(missing.string()), std::string::npos)
      << outcome.errorLines[0];
  EXPECT_NE(outcome.errorLines[0].find("VORLAN4_DRIVE_D=DIR or --drive d=DIR"), std::string::npos);
  EXPECT_EQ(outcome.errorLines[1],
            reportLine(42, "no such device, unit 8, file d:\\data\\map\\abc.pct"));
  EXPECT_FALSE(fs::exists(missing));
}

TEST_F(Connections, NamesAreReducedAndStatusTextsCompared) {
  testing_support::writeFileBytes(map_ / "abc.txt", "abc\n");
  testing_support::writeFileBytes(map_ / "abc", "stem\n");
  // Leading and trailing blanks are dropped and a name ends at its first NUL, so "abc.txt\0junk  "
  // still opens abc.txt. The lengths 26 and 24 are passed because a string built from the bare
  // literal would itself stop at that NUL: 19 characters of path, one NUL, "junk" and two blanks
  // make 26.
  struct Case {
    std::string name;
    std::string status;
    std::string record;
  } cases[] = {
      {"   d:\\data\\map\\abc.txt   ", "old", "abc"},
      {"d:\\data\\map\\abc.txt", "OLD   ", "abc"},
      {"d:\\data\\map\\abc.txt", "Old", "abc"},
      // the stem, four NULs of a missing suffix, then blanks
      {"d:\\data\\map\\abc" + std::string(4, '\0') + std::string(13, ' '), "old", "stem"},
      {std::string("d:\\data\\map\\abc.txt\0junk  ", 26), "old", "abc"},
      {std::string("d:\\data\\map\\abc.txt  \0 \0", 24), "old", "abc"},
      {"d:\\data\\map\\abc.txt", "unknown", "abc"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = attempt([&] {
      textio::connectFile(DataUnit, c.name, c.status);
      // The expected name follows from the record: only the file without a suffix contains "stem".
      EXPECT_EQ(textio::connectedFileName(DataUnit), c.record == "stem"
                                                         ? "d:\\data\\map\\abc"
                                                         : "d:\\data\\map\\abc.txt");
      EXPECT_EQ(readAll(DataUnit), std::vector<std::string>{c.record});
      textio::releaseFile(DataUnit);
    });
    EXPECT_EQ(outcome.exitStatus, -1) << c.status;
  }
  EXPECT_EQ(attempt([] { textio::connectFile(DataUnit, "d:\\data\\map\\abc.txt", "ancient"); })
                .exitStatus,
            30);
  // UNKNOWN creates, OLD does not
  EXPECT_EQ(attempt([] { textio::connectFile(DataUnit, "d:\\data\\map\\new.pct", "old"); })
                .exitStatus,
            29);
  EXPECT_EQ(attempt([] {
              textio::connectFile(ScoreUnit, "d:\\data\\map\\new.pct", FileStatus::Unknown);
              textio::releaseFile(ScoreUnit);
            }).exitStatus,
            -1);
  EXPECT_TRUE(fs::exists(map_ / "new.pct"));
  // Created by the connection alone: with no record written the new file stays empty.
  EXPECT_EQ(testing_support::readFileBytes(map_ / "new.pct"), "");
}

TEST_F(Connections, CaseVariantOfANameIsFound) {
  testing_support::writeFileBytes(map_ / "ABC.STT", "upper case\n");
  textio::connectFile(DataUnit, field("d:\\data\\map\\abc.stt"), "old");
  // The unit reports the name as it was asked for, not the upper-case spelling found on the disk.
  EXPECT_EQ(textio::connectedFileName(DataUnit), "d:\\data\\map\\abc.stt");
  EXPECT_EQ(readAll(DataUnit), std::vector<std::string>{"upper case"});
  textio::releaseFile(DataUnit);
  // Where the exact name exists too, it is the one opened, for reading and
  // for writing alike.
  testing_support::writeFileBytes(map_ / "abc.stt", "exact\n");
  textio::connectFile(DataUnit, field("d:\\data\\map\\abc.stt"), "old");
  EXPECT_EQ(readAll(DataUnit), std::vector<std::string>{"exact"});
  textio::releaseFile(DataUnit);
  // The directory is matched through its case variant, map for MAP, while ABC.STT exists exactly
  // and must win over abc.stt beside it.
  textio::connectFile(8, field("d:\\data\\MAP\\ABC.STT"), textio::FileStatus::Unknown);
  textio::writeFileRecord(8, "written");
  textio::releaseFile(8);
  EXPECT_EQ(testing_support::readFileBytes(map_ / "ABC.STT"), "written\r\n");
  EXPECT_EQ(testing_support::readFileBytes(map_ / "abc.stt"), "exact\n");
}

TEST_F(Connections, RecordsEndAtLineFeedsAndAtTheEndMark) {
  using Records = std::vector<std::string>;
  // One carriage return directly before a line feed belongs to the line end; any other stays in
  // the record, so "x\r\r\n" gives "x\r". The byte 0x1A ends the file only when it is alone on its
  // line, with or without a carriage return after it; "a\x1A" and a doubled mark are ordinary
  // records. An empty file has no record, but a single line feed makes one empty record.
  EXPECT_EQ(recordsOf("a\r\nb\n\n  c  \r\nlast"), (Records{"a", "b", "", "  c  ", "last"}));
  EXPECT_EQ(recordsOf("x\r\r\ny\rz\n\r"), (Records{"x\r", "y\rz", "\r"}));
  EXPECT_EQ(recordsOf("1\n\x1A\n2\n"), (Records{"1"}));
  EXPECT_EQ(recordsOf("1\r\n\x1A\r\n2\r\n"), (Records{"1"}));
  EXPECT_EQ(recordsOf("1\n\x1A"), (Records{"1"}));
  EXPECT_EQ(recordsOf("a\x1A\n\x1A\x1A\n"), (Records{"a\x1A", "\x1A\x1A"}));
  EXPECT_EQ(recordsOf(""), Records{});
  EXPECT_EQ(recordsOf("\n"), Records{""});

  // the end stays the end
  testing_support::writeFileBytes(map_ / "r.txt", "only\n\x1A\nafter\n");
  textio::connectFile(DataUnit, "d:\\data\\map\\r.txt", "old");
  std::string_view record;
  EXPECT_TRUE(textio::readFileRecordInPlace(DataUnit, record));
  // The record "after" behind the mark must stay out of reach, however often the unit is read.
  EXPECT_FALSE(textio::readFileRecordInPlace(DataUnit, record));
  EXPECT_FALSE(textio::readFileRecordInPlace(DataUnit, record));
  textio::releaseFile(DataUnit);
}

TEST_F(Connections, RecordsAcrossManyReadsComeBackWhole) {
  std::vector<std::string> lines;
  std::string bytes;
  for (int i = 0; i < 20000; ++i) {
    // The filler runs from 0 to 300 bytes in a scattered order (0, 93, 186 for the first three),
    // so over some 3 MB line ends fall at varied places in the reads. The number appended makes
    // every line unique, so a lost, repeated or swapped record shows.
    std::string line(static_cast<std::size_t>((i * 7919) % 301), static_cast<char>('a' + i % 26));
    line += std::to_string(i);
    bytes += line + (i % 3 == 0 ? "\r\n" : "\n");
    lines.push_back(line);
  }
  lines.emplace_back(200000, 'z');  // longer than one read, last, without a line feed
  bytes += lines.back();
  EXPECT_EQ(recordsOf(bytes), lines);
}

// A reading that keeps its bytes takes `taken` records; then the file is
// rewritten and connected again. The file must be found to start with the
// bytes taken exactly when reading it again would take the same records in
// the same way; either way the records then read are the file's own.
TEST_F(Connections, RepeatedReadingKnowsWhetherTheFileStillHoldsWhatWasTaken) {
  // `taken` is the number of records read from `first`, and `same` the answer expected for
  // `second`. Equal bytes are not enough when the last record ended with the file: "1\n2" is a
  // prefix of "1\n23\n", yet reading again would give "23". Where the last record taken ended at
  // its own line feed, whatever follows it may change or grow.
  struct Case {
    const char* what;
    std::string first;
    int taken;
    std::string second;
    bool same;
  };
  std::string large;
  // In the last case the file ends in "29999\n"; cutting two bytes and adding "x\n" turns that
  // into "2999x\n", a difference only at the far end of the bytes taken.
  for (int i = 0; i < 30000; ++i) large += std::to_string(i) + (i % 5 == 0 ? "\r\n" : "\n");
  const Case cases[] = {
      {"unchanged", "1 2\n3\n4\n", 2, "1 2\n3\n4\n", true},
      {"changed after the records taken", "1 2\n3\n4\n", 2, "1 2\n3\n5 6 7\n", true},
      {"longer after the records taken", "1\n2\n", 2, "1\n2\n3\n", true},
      {"one byte changed", "1 2\n3\n4\n", 2, "1 2\n8\n4\n", false},
      {"cut within the records taken", "1 2\n3\n4\n", 2, "1 2\n3", false},
      {"last record without line feed, unchanged", "1\n2", 2, "1\n2", true},
      {"last record without line feed, continued", "1\n2", 2, "1\n23\n", false},
      {"last record without line feed, now ended", "1\n2", 2, "1\n2\n", false},
      {"many reads, unchanged", large, 25000, large, true},
      {"many reads, last byte taken changed", large, 30000, large.substr(0, large.size() - 2) + "x\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::writeFileBytes(map_ / "r.txt", c.first);
    textio::connectFile(DataUnit, field("d:\\data\\map\\r.txt"), "old");
    textio::keepBytesRead(DataUnit);
    std::string_view record;
    for (int i = 0; i < c.taken; ++i) ASSERT_TRUE(textio::readFileRecordInPlace(DataUnit, record));
    std::string taken;
    bool endsAtFileEnd = false;
    // The bytes are collected while the unit is still connected. The flag comes with them because
    // the bytes alone cannot tell whether the last record was ended by the end of the file.
    ASSERT_TRUE(textio::takeBytesRead(DataUnit, taken, endsAtFileEnd));
    textio::releaseFile(DataUnit);

    testing_support::writeFileBytes(map_ / "r.txt", c.second);
    textio::connectFile(DataUnit, field("d:\\data\\map\\r.txt"), "old");
    EXPECT_EQ(textio::fileStartsWith(DataUnit, taken, endsAtFileEnd), c.same);
    // The comparison must not use up any input: whatever it answered, reading starts at the first
    // record.
    const std::vector<std::string> records = readAll(DataUnit);
    textio::releaseFile(DataUnit);
    // recordsOf() writes the same bytes again and reads them without any comparison beforehand,
    // which makes it the independent reference. It replaces r.txt, so it has to come after the
    // release.
    EXPECT_EQ(records, recordsOf(c.second));
  }

  // More than 8 MiB read: the bytes are not all kept, and the records still
  // come back whole.
  std::string huge;
  while (huge.size() <= (std::size_t{9} << 20)) huge += std::string(1000, 'h') + "\n";
  testing_support::writeFileBytes(map_ / "r.txt", huge);
  textio::connectFile(DataUnit, field("d:\\data\\map\\r.txt"), "old");
  textio::keepBytesRead(DataUnit);
  std::size_t lines = 0;
  for (std::string_view record; textio::readFileRecordInPlace(DataUnit, record); ++lines)
    ASSERT_EQ(record.size(), 1000u);
  // Each line is 1000 letters and a line feed. The loop stops once the size passes 9,437,184
  // bytes, which takes 9428 lines.
  EXPECT_EQ(lines, huge.size() / 1001);
  std::string taken;
  bool endsAtFileEnd = false;
  EXPECT_FALSE(textio::takeBytesRead(DataUnit, taken, endsAtFileEnd));
  textio::releaseFile(DataUnit);
}

TEST_F(Connections, RecordsUpToSixteenMebibytesAreRead) {
  const std::string longest(LongestRecord, 'x');
  EXPECT_EQ(recordsOf("a\n" + longest + "\r\nb\n"), (std::vector<std::string>{"a", longest, "b"}));
  EXPECT_EQ(recordsOf(longest), std::vector<std::string>{longest});

  // One byte too many, once in a record ended by a line feed and once in a record ended by the end
  // of the file.
  for (const std::string& bytes : {"a\n" + longest + "y\nb\n", longest + "y"}) {
    testing_support::writeFileBytes(map_ / "long.txt", bytes);
    const Outcome outcome = attempt([&] {
      textio::connectFile(DataUnit, field("d:\\data\\map\\long.txt"), "old");
      readAll(DataUnit);
    });
    EXPECT_EQ(outcome.exitStatus, 22);
    ASSERT_FALSE(outcome.errorLines.empty());
    EXPECT_EQ(outcome.errorLines[0],
              reportLine(22, "input record too long, unit 7, file d:\\data\\map\\long.txt"));
    EXPECT_FALSE(textio::isConnected(DataUnit));
  }
}

TEST_F(Connections, RefusedReadIsAReadFailureWithTheSystemsText) {
  // Reading this process's memory at offset 0 is refused with EIO.
  fs::create_symlink("/proc/self/mem", map_ / "mem.txt");
  const Outcome outcome = attempt([&] {
    textio::connectFile(DataUnit, field("d:\\data\\map\\mem.txt"), "old");
    readAll(DataUnit);
  });
  EXPECT_EQ(outcome.exitStatus, 39);
  ASSERT_GE(outcome.errorLines.size(), 2u);
  EXPECT_EQ(outcome.errorLines[0], "vorlan4: Input/output error");
  EXPECT_EQ(outcome.errorLines[1],
            reportLine(39, "error during read, unit 7, file d:\\data\\map\\mem.txt"));

  // A read refused while a repeated reading compares is reported when the
  // records need the bytes, in the same words.
  const Outcome compared = attempt([&] {
    textio::connectFile(DataUnit, field("d:\\data\\map\\mem.txt"), "old");
    std::string bytes = "1\n";
    EXPECT_FALSE(textio::fileStartsWith(DataUnit, bytes, false));
    readAll(DataUnit);
  });
  EXPECT_EQ(compared.exitStatus, 39);
  // All lines must agree, so the attempted comparison leaves no trace in the report.
  EXPECT_EQ(compared.errorLines, outcome.errorLines);
}

// The records go to a new file beside the old one, which takes its place
// (with its permissions) when the unit is released: the old file stays whole
// until then, and the bytes are those of the old file cut at the first
// record. A run that fails before the release keeps the old file and leaves
// no temporary file.
TEST_F(Connections, ScoreFileIsReplacedWhenItsUnitIsReleased) {
  const std::string former = "a much longer former content\r\nsecond\r\nthird\r\n";
  testing_support::writeFileBytes(map_ / "abc.pct", former);
  // Mode 0640 differs from the 0644 that a usual umask of 022 gives a new file, so the later check
  // can see that the old permissions were carried over.
  fs::permissions(map_ / "abc.pct", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Counts the files in the directory whose names start with the prefix of the temporary files;
  // rfind with position 0 tests the beginning only.
  auto temporaries = [&] {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(map_))
      count += entry.path().filename().string().rfind(".vorlan4-", 0) == 0 ? 1 : 0;
    return count;
  };
  textio::connectFile(ScoreUnit, field("d:\\data\\map\\abc.pct"), FileStatus::Unknown);
  EXPECT_EQ(testing_support::readFileBytes(map_ / "abc.pct"), former);
  textio::writeFileRecord(ScoreUnit, "1\t0.5");
  EXPECT_EQ(testing_support::readFileBytes(map_ / "abc.pct"), former) << "the old file is whole until the release";
  EXPECT_EQ(temporaries(), 1);
  textio::writeFileRecord(ScoreUnit, "");
  textio::writeFileRecord(ScoreUnit, "2\t0.25");
  textio::releaseFile(ScoreUnit);
  // The empty record is written as a bare line end, between the other two.
  EXPECT_EQ(testing_support::readFileBytes(map_ / "abc.pct"), "1\t0.5\r\n\r\n2\t0.25\r\n");
  EXPECT_EQ(fs::status(map_ / "abc.pct").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(temporaries(), 0);

  // a run that fails after records were written: the old file as it was
  const Outcome failed = attempt([] {
    textio::connectFile(ScoreUnit, field("d:\\data\\map\\abc.pct"), FileStatus::Unknown);
    textio::writeFileRecord(ScoreUnit, "9\t0.9");
    // The failure concerns the data unit while the score unit is still open with a record written;
    // that record must be discarded, not put in place.
    textio::FailureReport(39, DataUnit, "d:\\data\\map\\abc.txt");
  });
  EXPECT_EQ(failed.exitStatus, 39);
  EXPECT_EQ(testing_support::readFileBytes(map_ / "abc.pct"), "1\t0.5\r\n\r\n2\t0.25\r\n");
  EXPECT_EQ(temporaries(), 0);

  // connected and released without a record: the file keeps its content
  textio::connectFile(ScoreUnit, field("d:\\data\\map\\abc.pct"), FileStatus::Unknown);
  // Releasing replaces the file only if something was written, so an untouched connection does not
  // empty it.
  textio::releaseFile(ScoreUnit);
  EXPECT_EQ(testing_support::readFileBytes(map_ / "abc.pct"), "1\t0.5\r\n\r\n2\t0.25\r\n");

  // the data file can be connected again after its release
  testing_support::writeFileBytes(map_ / "abc.txt", "1\n");
  for (int cycle = 0; cycle < 2; ++cycle) {
    textio::connectFile(DataUnit, field("d:\\data\\map\\abc.txt"), "old");
    EXPECT_EQ(readAll(DataUnit), std::vector<std::string>{"1"});
    textio::releaseFile(DataUnit);
    EXPECT_FALSE(textio::isConnected(DataUnit));
  }
}

TEST_F(Connections, ReadOnlyFilesReadButRefuseWriting) {
  testing_support::writeFileBytes(map_ / "abc.txt", "5\n1 2 3\n");
  testing_support::writeFileBytes(map_ / "abc.pct", "old scores\r\n");
  testing_support::writeFileBytes(map_ / "hidden.txt", "x\n");
  // Run as root, the files belong to root and "nobody" reads them through the bit for others; run
  // as a user, the owner's bit applies. Neither may write.
  const auto readOnly = fs::perms::owner_read | fs::perms::others_read;
  fs::permissions(map_ / "abc.txt", readOnly);
  fs::permissions(map_ / "abc.pct", readOnly);
  fs::permissions(map_ / "hidden.txt", fs::perms::none);
  // Must come after the files are made and their modes set, which "nobody" could not do. It ends
  // with the test body, so TearDown has the original rights again when it removes the tree.
  UnprivilegedScope asUser;

  textio::connectFile(DataUnit, field("d:\\data\\map\\abc.txt"), "old");
  EXPECT_EQ(readAll(DataUnit), (std::vector<std::string>{"5", "1 2 3"}));
  textio::releaseFile(DataUnit);

  Outcome outcome = attempt([] {
    textio::connectFile(ScoreUnit, field("d:\\data\\map\\abc.pct"), FileStatus::Unknown);
    textio::writeFileRecord(ScoreUnit, "1\t0.5");
  });
  EXPECT_EQ(outcome.exitStatus, 47);
  ASSERT_FALSE(outcome.errorLines.empty());
  EXPECT_EQ(outcome.errorLines[0],
            reportLine(47, "write to READONLY file, unit 8, file d:\\data\\map\\abc.pct"));
  EXPECT_EQ(testing_support::readFileBytes(map_ / "abc.pct"), "old scores\r\n");
  EXPECT_FALSE(textio::isConnected(ScoreUnit));

  outcome = attempt([] { textio::connectFile(DataUnit, field("d:\\data\\map\\hidden.txt"), "old"); });
  EXPECT_EQ(outcome.exitStatus, 9);
  ASSERT_FALSE(outcome.errorLines.empty());
  EXPECT_EQ(outcome.errorLines[0],
            reportLine(9, "permission to access file denied, unit 7, file d:\\data\\map\\hidden.txt"));
}

TEST_F(Connections, FailedWriteShowsTheSystemsTextFirst) {
  // On Linux every write to /dev/full fails for lack of space. The expected text shows that the
  // records go to the device behind the link and not to a temporary file beside it.
  fs::create_symlink("/dev/full", map_ / "full.pct");
  const Outcome outcome = attempt([] {
    textio::connectFile(ScoreUnit, field("d:\\data\\map\\full.pct"), FileStatus::Unknown);
    textio::writeFileRecord(ScoreUnit, "1\t0.5");
    // Reached only if the write returns: the failure has to surface at the first record and not
    // wait for the release.
    ADD_FAILURE() << "the first record was taken";
  });
  EXPECT_EQ(outcome.exitStatus, 38);
  ASSERT_GE(outcome.errorLines.size(), 2u);
  EXPECT_EQ(outcome.errorLines[0], "vorlan4: No space left on device");
  EXPECT_EQ(outcome.errorLines[1],
            reportLine(38, "error during write, unit 8, file d:\\data\\map\\full.pct"));
  EXPECT_FALSE(textio::isConnected(ScoreUnit));
}

TEST_F(Connections, FailureReleasesEveryConnection) {
  testing_support::writeFileBytes(map_ / "abc.txt", "1\n");
  const Outcome outcome = attempt([] {
    // This connection succeeds; the next one fails because of the "*" in its name, and that
    // failure must release the data unit as well.
    textio::connectFile(DataUnit, field("d:\\data\\map\\abc.txt"), "old");
    textio::connectFile(ScoreUnit, field("d:\\data\\map\\x*.pct"), FileStatus::Unknown);
  });
  EXPECT_EQ(outcome.exitStatus, 43);
  EXPECT_FALSE(textio::isConnected(DataUnit));
  EXPECT_FALSE(textio::isConnected(ScoreUnit));
}

}  // namespace
