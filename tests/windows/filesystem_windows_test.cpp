// The file-system and console stand-ins as built for Windows, on a real
// folder that stands for drive D: (--drive d=DIR): the opening intents, the
// read-only fall-back, a folder given as a name, cutting and writing in
// binary mode, the system's own drives, and the exit status.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/console.h"
#include "platform/filesystem.h"

namespace {

namespace fs = std::filesystem;
using platform::FileAnswer;
using platform::OpenIntent;

// Reads in binary so that CR, LF and 0x1A reach the comparison unchanged. A file that cannot be
// opened reads as an empty string.
std::string contentOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates the file or replaces its content. The stream is a temporary, closed at the end of the
// statement, so the bytes are in the file before a test opens it.
void writeFile(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

// Gives each test a fresh folder tree mapped as drive D. The drive table is state shared by the
// whole process, so it is cleared before and after each test.
class DriveD : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folders.
    root_ = fs::temp_directory_path() / ("vorlan4-win-" + std::to_string(::GetCurrentProcessId()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "data" / "map");
    platform::clearDriveDirectories();
    // A failure here is fatal, and GoogleTest then skips the test body, so no test runs without
    // its drive.
    ASSERT_TRUE(platform::setDriveDirectory('d', root_.string()));
  }
  void TearDown() override {
    platform::clearDriveDirectories();
    // Windows can refuse to delete a file marked read-only, so the attributes are reset before the
    // tree is removed.
    for (const auto& entry : fs::recursive_directory_iterator(root_))
      ::SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove_all(root_);
  }

  // Opens, reads what the file holds and closes again.
  platform::OpenedFile open(const char* path, OpenIntent intent, std::string* held = nullptr) {
    // The returned record's descriptor is already closed, so callers look only at the other
    // fields. When the open fails, held keeps its earlier value.
    platform::OpenedFile file = platform::openProgramFile(path, intent);
    if (file.fd >= 0) {
      std::string text;
      char chunk[256];
      std::size_t got = 0;
      // Stops at the end of the file, when zero bytes arrive, or at the first read error.
      while (platform::readFileBytes(file.fd, chunk, sizeof chunk, got) == 0 && got > 0)
        text.append(chunk, got);
      if (held) *held = text;
      EXPECT_EQ(platform::closeFile(file.fd), 0);
    }
    return file;
  }

  fs::path root_;
};

TEST_F(DriveD, IntentsOpenCreateReplaceAndScratch) {
  writeFile(root_ / "old.txt", "old\r\n\x1A tail\n");
  std::string held;
  EXPECT_EQ(open("d:\\old.txt", OpenIntent::Existing, &held).answer, FileAnswer::Done);
  EXPECT_EQ(held, "old\r\n\x1A tail\n");  // binary: nothing dropped, 0x1A no end
  EXPECT_EQ(open("d:\\data\\map\\none.txt", OpenIntent::Existing).answer, FileAnswer::NotFound);
  EXPECT_EQ(open("d:\\no\\such\\x.txt", OpenIntent::CreateIfMissing).answer, FileAnswer::NotFound);
  EXPECT_EQ(open("d:\\data\\map\\new.pct", OpenIntent::CreateIfMissing).answer, FileAnswer::Done);
  EXPECT_TRUE(fs::exists(root_ / "data" / "map" / "new.pct"));
  // The order matters: old.txt must still exist for CreateNew to be refused, and its content was
  // checked before Replace empties it.
  EXPECT_EQ(open("d:\\old.txt", OpenIntent::CreateNew).answer, FileAnswer::OtherRefusal);
  EXPECT_EQ(open("d:\\old.txt", OpenIntent::Replace).answer, FileAnswer::Done);
  EXPECT_EQ(contentOf(root_ / "old.txt"), "");
  EXPECT_EQ(open("d:\\s.tmp", OpenIntent::Scratch).answer, FileAnswer::Done);
  EXPECT_FALSE(fs::exists(root_ / "s.tmp"));  // deleted when closed
}

TEST_F(DriveD, ReadOnlyFileFallsBackToReading) {
  writeFile(root_ / "ro.txt", "kept\r\n");
  ASSERT_TRUE(::SetFileAttributesW((root_ / "ro.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  std::string held;
  // The intent asks for a writable file, yet the open succeeds with readOnly set and the content
  // can still be read.
  platform::OpenedFile file = open("d:\\ro.txt", OpenIntent::CreateIfMissing, &held);
  EXPECT_EQ(file.answer, FileAnswer::Done);
  EXPECT_TRUE(file.readOnly);
  EXPECT_EQ(held, "kept\r\n");
}

TEST_F(DriveD, FolderGivenAsANameIsAnOtherRefusalWithTheSystemsText) {
  // A folder inside the drive, the same folder with a trailing backslash, and the root of the
  // drive must all be answered alike.
  for (const char* path : {"d:\\data\\map", "d:\\data\\map\\", "d:\\"}) {
    const platform::OpenedFile file = open(path, OpenIntent::CreateIfMissing);
    EXPECT_EQ(file.answer, FileAnswer::OtherRefusal) << path;
    EXPECT_NE(file.osError, 0) << path;
    EXPECT_FALSE(platform::systemErrorText(file.osError).empty());
  }
}

TEST_F(DriveD, CutWriteAndReadInBinaryMode) {
  writeFile(root_ / "f.txt", "old content that is longer\r\n");
  // Opened directly, because the fixture's helper would close the descriptor before the file could
  // be cut and written.
  platform::OpenedFile file = platform::openProgramFile("d:\\f.txt", OpenIntent::Existing);
  ASSERT_EQ(file.answer, FileAnswer::Done);
  // 26 characters of text plus CR and LF make 28 bytes.
  EXPECT_EQ(platform::regularFileSize(file.fd), 28u);
  EXPECT_EQ(platform::cutFileToStart(file.fd), 0);
  // Seven bytes go out. Text mode would put a CR before each of the two LFs and store nine.
  EXPECT_EQ(platform::writeFileBytes(file.fd, "new\r\n\n\x1A"), 0);
  EXPECT_EQ(platform::closeFile(file.fd), 0);
  EXPECT_EQ(contentOf(root_ / "f.txt"), "new\r\n\n\x1A");
}

TEST_F(DriveD, DrivesOfTheSystemAndMappedFolders) {
  platform::clearDriveDirectories();
  EXPECT_EQ(platform::driveDirectory('e'), "E:");  // the system's own drive
  ASSERT_TRUE(platform::setDriveFromOption("e=rel/dir"));
  // The relative folder is resolved against the current directory, and its forward slash becomes
  // the system's separator.
  EXPECT_EQ(platform::driveDirectory('e'), (fs::current_path() / "rel" / "dir").string());
  // a letter with no drive behind it: the invalid-drive answer and its hint
  ASSERT_TRUE(platform::setDriveDirectory('d', (root_ / "missing").string()));
  // Mapping a missing folder is accepted; the refusal comes only on opening, and even
  // CreateIfMissing must not create the folder.
  platform::OpenedFile file = open("d:\\x.txt", OpenIntent::CreateIfMissing);
  EXPECT_EQ(file.answer, FileAnswer::InvalidDrive);
  EXPECT_NE(file.hint.find("--drive d=DIR"), std::string::npos) << file.hint;
  EXPECT_FALSE(fs::exists(root_ / "missing"));
}

TEST(WindowsRun, ExitStatusIsTheWholeConditionValue) {
  // The status is 0xC0000000 plus the failure number: 29 is 0x1D, which gives 0xC000001D. The cast
  // lets it be compared as an unsigned value.
  EXPECT_EQ(static_cast<unsigned>(platform::failureExitStatus(29)), 0xC000001Du);
  EXPECT_EQ(static_cast<unsigned>(platform::failureExitStatus(102)), 0xC0000066u);
}

}  // namespace
