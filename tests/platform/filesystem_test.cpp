// The file-system stand-in on a real temporary directory tree that stands
// for drive D: paths made absolute in the program's form, names checked
// and looked up, drives mapped, files opened, and nothing reached outside
// the drive's directory.
#include "platform/filesystem.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/environment.h"
#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;
using platform::FileAnswer;
using platform::OpenIntent;

using testing_support::UnprivilegedScope;

// Reads in chunks of 256 bytes until a read brings nothing or returns an error, and gives back
// what had arrived by then.
std::string readFd(int fd) {
  std::string text;
  char chunk[256];
  std::size_t got = 0;
  while (platform::readFileBytes(fd, chunk, sizeof chunk, got) == 0 && got > 0)
    text.append(chunk, got);
  return text;
}

// Every file and directory below `root`, relative to it, sorted.
std::vector<std::string> treeBelow(const fs::path& root) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    names.push_back(fs::relative(entry.path(), root).string());
  // Directory iteration has no defined order; sorting lets a case compare the whole list with a
  // literal one.
  std::sort(names.begin(), names.end());
  return names;
}

// A temporary tree: <root>/outside.txt beside <root>/d, which is drive D:,
// holding data/map.
class DriveD : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X in place, so the pattern has to be a writable string, and
    // afterwards it holds the real path.
    std::string pattern = (fs::temp_directory_path() / "vorlan4-fs-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // mkdtemp makes the directory accessible to its owner only. Others need to read and traverse
    // it when a case gives up its privileges and opens files below it.
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    drive_ = root_ / "d";
    fs::create_directories(drive_ / "data" / "map");
    testing_support::writeFileBytes(root_ / "outside.txt", "outside\n");
    // Drive mappings outlive a single case because they belong to the process, so leftovers are
    // cleared before D: is set.
    platform::clearDriveDirectories();
    ASSERT_TRUE(platform::setDriveDirectory('d', drive_.string()));
  }
  void TearDown() override {
    platform::clearDriveDirectories();
    // The working directory must be left before the tree that may contain it is deleted.
    if (!savedDirectory_.empty()) fs::current_path(savedDirectory_);
    // Some cases take permissions away. Entries cannot be removed from a directory without write
    // permission, so the owner's rights are added back first.
    for (const auto& entry : fs::recursive_directory_iterator(root_))
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(root_);
  }

  void changeDirectory(const fs::path& dir) {
    // Only the first change saves the directory; a second one would otherwise replace the original
    // with a directory inside the tree. Empty means that the case never moved.
    if (savedDirectory_.empty()) savedDirectory_ = fs::current_path();
    fs::current_path(dir);
  }

  // Opens and, when that succeeded, closes again.
  platform::OpenedFile open(const std::string& path, OpenIntent intent) {
    // The returned fd is already closed and serves only to tell success from failure; a case that
    // wants to use the file calls openProgramFile itself. After a failed open, opened_ still holds
    // the text of the file before.
    platform::OpenedFile file = platform::openProgramFile(path, intent);
    if (file.fd >= 0) {
      opened_ = readFd(file.fd);
      EXPECT_EQ(platform::closeFile(file.fd), 0);
    }
    return file;
  }

  // No drive of the caller's (VORLAN4_DRIVE_*) while the case runs; what
  // a case sets goes with it.
  testing_support::SettingsScope settings_;
  fs::path root_, drive_, savedDirectory_;
  std::string opened_;  // the content of the file last opened
};

TEST_F(DriveD, PathsAreMadeAbsoluteInTheProgramsForm) {
  // Slashes become backslashes, empty and `.` parts vanish, a trailing separator goes, and the
  // drive letter is written in lower case. A `..` at the root has no effect: below data\map, two
  // of the three climb to the root and the third is dropped. A drive without a separator, as in
  // d:abc.txt, counts from the root.
  struct Case {
    const char* typed;
    const char* reported;
  } cases[] = {
      {"d:\\data\\map\\abc.txt", "d:\\data\\map\\abc.txt"},
      {"D:/data//map/./abc.txt", "D:\\data\\map\\abc.txt"},
      {"d:\\data\\map\\..\\..\\..\\x.txt", "d:\\x.txt"},
      {"d:\\..\\..\\x.txt", "d:\\x.txt"},
      {"d:\\data\\map\\", "d:\\data\\map"},
      {"d:\\", "d:\\"},
      {"d:", "d:\\"},
      {"d:abc.txt", "d:\\abc.txt"},
      // the second byte of 表 (0x95 0x5C) is no separator
      {"d:\\\x95\x5C\x8E\xA6\\..\\a", "d:\\a"},
      {"d:\\x\\\x95\x5C", "d:\\x\\\x95\x5C"},
  };
  for (const Case& c : cases) {
    const platform::ResolvedPath path = platform::resolveProgramPath(c.typed);
    EXPECT_EQ(path.answer, FileAnswer::Done) << c.typed;
    EXPECT_EQ(path.reportName, c.reported) << c.typed;
  }
}

TEST_F(DriveD, InvalidNamesAreRefused) {
  const std::string longName = "d:\\" + std::string(254, 'a');  // 257 bytes
  // In the entry with 0x1F the literal is split because a hex escape takes in every hex digit that
  // follows, and 'b' is one. The long name is 3 + 254 = 257 bytes, one above the limit; with 253
  // letters it is 256 and passes.
  const char* cases[] = {
      "",
      "d:\\data\\a:b.txt",
      "d:\\data\\a*.txt",
      "d:\\a?b",
      "d:\\a<b",
      "d:\\a>b",
      "d:\\a\"b",
      "d:\\a|b",
      "d:\\a\tb",
      "d:\\a\x1F" "b",
      "d:\\\x81",       // a lead byte without its second byte
      longName.c_str(),
  };
  for (const char* typed : cases) {
    EXPECT_EQ(platform::resolveProgramPath(typed).answer, FileAnswer::InvalidName)
        << "'" << typed << "'";
  }
  // 256 bytes once made absolute is still a name
  EXPECT_EQ(platform::resolveProgramPath("d:\\" + std::string(253, 'a')).answer, FileAnswer::Done);
  // a bad name removed by `..` is no longer part of the path
  EXPECT_EQ(platform::resolveProgramPath("d:\\a*b\\..\\c").answer, FileAnswer::Done);
  // ポ is 0x83 0x7C: its second byte is no '|'
  EXPECT_EQ(platform::resolveProgramPath("d:\\\x83\x7C").answer, FileAnswer::Done);
}

TEST_F(DriveD, DrivesAreMappedByOptionEnvironmentOrDefault) {
  // Removes the mapping made by SetUp, which would hide both the environment and the default. Only
  // D: has a default; E: stays empty.
  platform::clearDriveDirectories();
  EXPECT_EQ(platform::driveDirectory('d'), "/mnt/d");
  EXPECT_EQ(platform::driveDirectory('e'), "");
  ::setenv("VORLAN4_DRIVE_D", "/srv/maps/", 1);
  // The variable takes effect although the drive was already asked for, so the first answer must
  // not be cached. The slash at the end is dropped.
  EXPECT_EQ(platform::driveDirectory('d'), "/srv/maps");
  EXPECT_EQ(platform::driveDirectory('D'), "/srv/maps");
  ASSERT_TRUE(platform::setDriveFromOption("d=/opt/maps"));
  EXPECT_EQ(platform::driveDirectory('d'), "/opt/maps");  // the command line wins
  ASSERT_TRUE(platform::setDriveDirectory('E', "rel/dir"));
  // A relative directory is made absolute against the current one.
  EXPECT_EQ(platform::driveDirectory('e'), (fs::current_path() / "rel/dir").string());
  // Refused are an option without '=', a drive that is not a letter, and an empty directory.
  EXPECT_FALSE(platform::setDriveFromOption("d/x"));
  EXPECT_FALSE(platform::setDriveFromOption("1=/x"));
  EXPECT_FALSE(platform::setDriveDirectory('d', ""));
}

TEST_F(DriveD, UnmappedOrMissingDriveIsAnInvalidDriveWithAHint) {
  // E: has neither a mapping nor a default. The name is still reported in full, and the hint
  // offers both ways to map the drive.
  platform::OpenedFile file = open("e:\\abc.txt", OpenIntent::CreateIfMissing);
  EXPECT_EQ(file.answer, FileAnswer::InvalidDrive);
  EXPECT_EQ(file.reportName, "e:\\abc.txt");
  EXPECT_NE(file.hint.find("VORLAN4_DRIVE_E=DIR"), std::string::npos) << file.hint;
  EXPECT_NE(file.hint.find("--drive e=DIR"), std::string::npos) << file.hint;

  const fs::path missing = root_ / "no-such-dir";
  ::setenv("VORLAN4_DRIVE_E", missing.c_str(), 1);
  file = open("e:\\abc.txt", OpenIntent::CreateIfMissing);
  EXPECT_EQ(file.answer, FileAnswer::InvalidDrive);
  EXPECT_NE(file.hint.find(missing.string()), std::string::npos) << file.hint;
  // CreateIfMissing applies to the file alone; a missing drive directory is reported, not made.
  EXPECT_FALSE(fs::exists(missing));

  // A regular file cannot serve as a drive, even though the path exists.
  ASSERT_TRUE(platform::setDriveDirectory('d', (root_ / "outside.txt").string()));
  EXPECT_EQ(open("d:\\x", OpenIntent::Existing).answer, FileAnswer::InvalidDrive);
}

TEST_F(DriveD, ClimbingAboveTheRootStaysOnTheDrive) {
  const auto before = testing_support::readFileBytes(root_ / "outside.txt");
  // Two of the four `..` undo data\map and the other two are dropped at the root, so the name
  // lands on the drive. The file beside the drive has the same name and different content, which
  // would give away an escape.
  platform::OpenedFile file =
      open("d:\\data\\map\\..\\..\\..\\..\\outside.txt", OpenIntent::CreateIfMissing);
  EXPECT_EQ(file.answer, FileAnswer::Done);
  EXPECT_EQ(file.reportName, "d:\\outside.txt");
  EXPECT_TRUE(fs::exists(drive_ / "outside.txt"));
  EXPECT_EQ(opened_, "");  // the new empty file on the drive, not the one beside it
  EXPECT_EQ(testing_support::readFileBytes(root_ / "outside.txt"), before);
  // The same holds with forward slashes, and Existing now finds the file made above.
  EXPECT_EQ(open("d:/../../outside.txt", OpenIntent::Existing).answer, FileAnswer::Done);
  EXPECT_EQ(opened_, "");
  // nothing was created anywhere but on the drive
  EXPECT_EQ(treeBelow(root_), (std::vector<std::string>{"d", "d/data", "d/data/map",
                                                        "d/outside.txt", "outside.txt"}));
}

TEST_F(DriveD, PathsWithoutDriveLetterBelongToTheDriveOfTheCurrentDirectory) {
  testing_support::writeFileBytes(drive_ / "data" / "map" / "here.txt", "here\n");
  // The current host directory is translated back through the mapping: <root>/d/data/map is
  // d:\data\map, and names without a drive letter are added to it.
  changeDirectory(drive_ / "data" / "map");
  platform::OpenedFile file = open("here.txt", OpenIntent::Existing);
  EXPECT_EQ(file.answer, FileAnswer::Done);
  EXPECT_EQ(file.reportName, "d:\\data\\map\\here.txt");
  EXPECT_EQ(opened_, "here\n");
  EXPECT_EQ(platform::resolveProgramPath("..\\..\\..\\..\\x").reportName, "d:\\x");
  // A leading backslash without a drive letter means the root of the current drive, not the
  // current directory.
  EXPECT_EQ(platform::resolveProgramPath("\\x").reportName, "d:\\x");

  // outside.txt does exist here, but this directory is the parent of the drive's, so no drive
  // letter can be given to it.
  changeDirectory(root_);  // on no mapped drive
  EXPECT_EQ(open("outside.txt", OpenIntent::Existing).answer, FileAnswer::InvalidDrive);
}

TEST_F(DriveD, HostErrorsBecomeTheConnectionAnswers) {
  fs::create_directories(drive_ / "dir");
  testing_support::writeFileBytes(drive_ / "plain", "x");
  // A missing directory, or a plain file used as one, is answered like a missing file, and
  // CreateIfMissing makes no parent directories. Directories opened as files and an existing file
  // under CreateNew are OtherRefusal, for which the host's error number must be kept.
  struct Case {
    const char* path;
    OpenIntent intent;
    FileAnswer answer;
  } cases[] = {
      {"d:\\data\\map\\abc.txt", OpenIntent::Existing, FileAnswer::NotFound},
      {"d:\\no\\such\\abc.txt", OpenIntent::CreateIfMissing, FileAnswer::NotFound},
      {"d:\\plain\\abc.txt", OpenIntent::Existing, FileAnswer::NotFound},  // ENOTDIR
      {"d:\\dir", OpenIntent::Existing, FileAnswer::OtherRefusal},         // EISDIR
      {"d:\\data\\map\\", OpenIntent::CreateIfMissing, FileAnswer::OtherRefusal},
      {"d:\\", OpenIntent::Existing, FileAnswer::OtherRefusal},
      {"d:\\plain", OpenIntent::CreateNew, FileAnswer::OtherRefusal},  // EEXIST
  };
  for (const Case& c : cases) {
    const platform::OpenedFile file = open(c.path, c.intent);
    EXPECT_EQ(file.answer, c.answer) << c.path;
    if (c.answer == FileAnswer::OtherRefusal) {
      EXPECT_NE(file.osError, 0) << c.path;
    }
  }
  EXPECT_EQ(open("d:\\dir", OpenIntent::Existing).osError, EISDIR);
  // 126 times 表: 255 bytes in the program's form, 378 bytes of UTF-8 on
  // the host, longer than a host name may be
  std::string longJapanese = "d:\\";
  for (int i = 0; i < 126; ++i) longJapanese += "\x95\x5C";
  // The name is within the 256-byte limit of the program's form, so this refusal stems from its
  // length on the host.
  EXPECT_EQ(open(longJapanese, OpenIntent::CreateIfMissing).answer, FileAnswer::InvalidName);
}

TEST_F(DriveD, WriteRefusedFallsBackToReadingOnly) {
  testing_support::writeFileBytes(drive_ / "ro.txt", "kept\n");
  testing_support::writeFileBytes(drive_ / "none.txt", "secret\n");
  fs::create_directories(drive_ / "locked");
  // The modes are set while the case still has its full rights. They name others as well as the
  // owner, since the user the test turns into need not own the files.
  fs::permissions(drive_ / "locked", fs::perms::owner_read | fs::perms::owner_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(drive_ / "ro.txt", fs::perms::owner_read | fs::perms::group_read |
                                         fs::perms::others_read);
  fs::permissions(drive_ / "none.txt", fs::perms::none);
  // Root passes over permission bits, so without this scope none of the refusals below would occur
  // when the tests run as root.
  UnprivilegedScope asUser;
  // An intent that wants to write does not fail on a file that can only be read; it opens and says
  // so in readOnly.
  platform::OpenedFile file = open("d:\\ro.txt", OpenIntent::CreateIfMissing);
  EXPECT_EQ(file.answer, FileAnswer::Done);
  EXPECT_TRUE(file.readOnly);
  EXPECT_EQ(opened_, "kept\n");
  // With no read permission either, there is nothing to fall back to.
  EXPECT_EQ(open("d:\\none.txt", OpenIntent::Existing).answer, FileAnswer::AccessDenied);
  // creating where the directory refuses writing
  EXPECT_EQ(open("d:\\locked\\new.txt", OpenIntent::CreateIfMissing).answer, FileAnswer::AccessDenied);
  file = open("d:\\data\\map\\..\\..\\ro.txt", OpenIntent::Existing);
  EXPECT_TRUE(file.readOnly);
}

TEST_F(DriveD, LetterCaseIsIgnoredWhereNoExactNameExists) {
  // Stands beside the data/map made by SetUp, so both spellings exist at first. This needs a host
  // file system that tells upper from lower case.
  fs::create_directories(drive_ / "DATA" / "Map");
  testing_support::writeFileBytes(drive_ / "DATA" / "Map" / "ABC.STT", "upper\n");
  testing_support::writeFileBytes(drive_ / "both.txt", "exact\n");
  testing_support::writeFileBytes(drive_ / "BOTH.txt", "other\n");
  testing_support::writeFileBytes(drive_ / "Twice.txt", "1\n");
  testing_support::writeFileBytes(drive_ / "TWICE.txt", "2\n");

  // An exact match settles each directory on its own: the search does not go back and try DATA
  // when data\map lacks the file.
  EXPECT_EQ(open("d:\\data\\map\\abc.stt", OpenIntent::Existing).answer, FileAnswer::NotFound)
      << "data\\map exists exactly and holds no abc.stt";
  fs::remove_all(drive_ / "data");
  platform::OpenedFile file = open("d:\\data\\map\\abc.stt", OpenIntent::Existing);
  EXPECT_EQ(file.answer, FileAnswer::Done);
  // The report keeps the spelling that was asked for, not the one found on the host.
  EXPECT_EQ(file.reportName, "d:\\data\\map\\abc.stt");
  EXPECT_EQ(opened_, "upper\n");

  EXPECT_EQ(open("d:\\both.txt", OpenIntent::Existing).answer, FileAnswer::Done);
  EXPECT_EQ(opened_, "exact\n");
  // Twice.txt and TWICE.txt both match and neither is exact, so the name is refused instead of one
  // being picked. The exact spelling in the next check still opens.
  EXPECT_EQ(open("d:\\twice.txt", OpenIntent::Existing).answer, FileAnswer::InvalidName);
  EXPECT_EQ(open("d:\\Twice.txt", OpenIntent::Existing).answer, FileAnswer::Done);

  // a new file is created under the name as composed, in the directory found
  EXPECT_EQ(open("d:\\data\\map\\New.pcs", OpenIntent::CreateIfMissing).answer, FileAnswer::Done);
  EXPECT_TRUE(fs::exists(drive_ / "DATA" / "Map" / "New.pcs"));
  // The lookup that ignores case comes before creation, so New.pcs is opened and no second file
  // appears.
  EXPECT_EQ(open("d:\\data\\map\\NEW.PCS", OpenIntent::CreateIfMissing).answer, FileAnswer::Done);
  EXPECT_FALSE(fs::exists(drive_ / "DATA" / "Map" / "NEW.PCS"));
}

TEST_F(DriveD, JapaneseNamesOpenTheirOwnFiles) {
  testing_support::writeFileBytes(drive_ / "data" / "map" / "\xE8\xA1\xA8\xE7\xA4\xBA.txt", "hyouji\n");  // 表示
  testing_support::writeFileBytes(drive_ / "data" / "map" / "\xE3\x83\x9D\xE3\x83\xBC\xE3\x83\x88.txt",
             "pooto\n");  // ポート
  // The 0x5C inside the first character is the code of a backslash. Splitting there would look for
  // a directory that does not exist, and converting to UTF-8 is what finds the host's name.
  platform::OpenedFile file =
      open("d:\\data\\map\\\x95\x5C\x8E\xA6.txt", OpenIntent::Existing);  // 表示
  EXPECT_EQ(file.answer, FileAnswer::Done);
  EXPECT_EQ(file.reportName, "d:\\data\\map\\\x95\x5C\x8E\xA6.txt");
  EXPECT_EQ(opened_, "hyouji\n");
  // The first character ends in 0x7C, the code of '|', which is refused only when it stands alone.
  file = open("d:\\data\\map\\\x83\x7C\x81\x5B\x83\x67.txt", OpenIntent::Existing);  // ポート
  EXPECT_EQ(file.answer, FileAnswer::Done);
  EXPECT_EQ(opened_, "pooto\n");
}

TEST_F(DriveD, SymbolicLinksAreFollowed) {
  // The target lies outside the drive's directory. Only `..` in the typed path is held at the
  // root; a link that exists on the drive is followed wherever it leads.
  testing_support::writeFileBytes(root_ / "target.txt", "linked\n");
  fs::create_symlink(root_ / "target.txt", drive_ / "link.txt");
  EXPECT_EQ(open("d:\\link.txt", OpenIntent::Existing).answer, FileAnswer::Done);
  EXPECT_EQ(opened_, "linked\n");
}

TEST_F(DriveD, OpenFilesAreCutWrittenAndRead) {
  testing_support::writeFileBytes(drive_ / "f.txt", "old content that is long\n");
  // Opened directly, because the fixture's open would close the file before it could be written.
  platform::OpenedFile file = platform::openProgramFile("d:\\f.txt", OpenIntent::Existing);
  ASSERT_EQ(file.answer, FileAnswer::Done);
  EXPECT_EQ(testing_support::readFileBytes(drive_ / "f.txt"), "old content that is long\n");  // not cut by opening
  char first[3];
  std::size_t got = 0;
  // Moves the file position to 3. cutFileToStart must therefore rewind as well as truncate;
  // otherwise the new text would start at offset 3, after three zero bytes.
  EXPECT_EQ(platform::readFileBytes(file.fd, first, sizeof first, got), 0);
  EXPECT_EQ(platform::cutFileToStart(file.fd), 0);
  EXPECT_EQ(platform::writeFileBytes(file.fd, "new\r\n"), 0);
  EXPECT_EQ(platform::closeFile(file.fd), 0);
  EXPECT_EQ(testing_support::readFileBytes(drive_ / "f.txt"), "new\r\n");

  // On Linux this device accepts an open but fails each write with ENOSPC, which shows that a
  // write error reaches the caller as its error number.
  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  EXPECT_EQ(platform::cutFileToStart(full), 0);  // a device is not cut
  EXPECT_EQ(platform::writeFileBytes(full, "x"), ENOSPC);
  ::close(full);
}

TEST_F(DriveD, ReplaceAndScratchIntents) {
  testing_support::writeFileBytes(drive_ / "r.txt", "old\n");
  // Replace empties the file as it opens, without a separate cut, and the empty file stays after
  // closing.
  EXPECT_EQ(open("d:\\r.txt", OpenIntent::Replace).answer, FileAnswer::Done);
  EXPECT_EQ(testing_support::readFileBytes(drive_ / "r.txt"), "");
  EXPECT_EQ(open("d:\\s.tmp", OpenIntent::Scratch).answer, FileAnswer::Done);
  // A scratch file leaves no name behind once it has been closed.
  EXPECT_FALSE(fs::exists(drive_ / "s.tmp"));
}

}  // namespace
