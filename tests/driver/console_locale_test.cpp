// The console encoding and the language of the notices as the caller's
// locale chooses them: a locale whose codeset is Shift-JIS gets code page
// 932 bytes, any other UTF-8; a language beginning with "ja" gets the
// Japanese notices. The Shift-JIS locale is made for the test with
// localedef (Debian's package locales holds its sources) in a folder of
// its own, which LOCPATH names.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/process_runner.h"
#include "platform/encoding.h"

namespace fs = std::filesystem;
using testing_support::readFileBytes;
using testing_support::runProgram;
using testing_support::scratchDirectory;
using testing_support::Settings;
using testing_support::writeFileBytes;

namespace {

const std::string Replies = "1\nsubject_0001b\n";  // a name that is cut: a notice
const char* const EnglishNote =
    "vorlan4: note: the name is cut to subject_0001 (at most 12 characters, up to the first blank)\n";
const char* const JapaneseNote =
    "vorlan4: \xE6\xB3\xA8\xE6\x84\x8F: \xE5\x90\x8D\xE5\x89\x8D\xE3\x81\xAF subject_0001 "
    "\xE3\x81\xAB\xE5\x88\x87\xE3\x82\x8A\xE8\xA9\xB0\xE3\x82\x81\xE3\x82\x89\xE3\x82\x8C\xE3"
    "\x81\xBE\xE3\x81\x97\xE3\x81\x9F\xEF\xBC\x88" "12 \xE6\x96\x87\xE5\xAD\x97\xE3\x81\xBE\xE3"
    "\x81\xA7\xE3\x80\x81\xE6\x9C\x80\xE5\x88\x9D\xE3\x81\xAE\xE7\xA9\xBA\xE7\x99\xBD\xE3\x81"
    "\xAE\xE5\x89\x8D\xE3\x81\xBE\xE3\x81\xA7\xEF\xBC\x89\n";  // 注意: 名前は … に切り詰められました（12 文字まで、最初の空白の前まで）
const char* const EnglishEnd = "Program Terminated with exit code 0";
const char* const JapaneseEnd =
    "\xEF\xBE\x8C\xEF\xBE\x9F\xEF\xBE\x9B\xEF\xBD\xB8\xEF\xBE\x9E\xEF\xBE\x97\xEF\xBE\x91\xE3\x81"
    "\xAF\xE7\xB5\x82\xE4\xBA\x86\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x97\xE3\x81\x9F. \xE7\xB5\x82"
    "\xE4\xBA\x86\xEF\xBD\xBA\xEF\xBD\xB0\xEF\xBE\x84\xEF\xBE\x9E = 0";  // ﾌﾟﾛｸﾞﾗﾑは終了しました. 終了ｺｰﾄﾞ = 0

std::string inCp932(const std::string& utf8) {
  std::string cp932;
  EXPECT_TRUE(platform::utf8ToCp932(utf8, cp932));
  return cp932;
}

class ConsoleLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = scratchDirectory("locale");
    const fs::path locales = root_ / "locales";
    fs::create_directories(locales);
    const std::string make = "localedef -i ja_JP -f SHIFT_JIS --no-warnings=ascii '" +
                             (locales / "ja_JP.SJIS").string() + "' 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0)
        << "cannot make the locale ja_JP.SJIS with localedef (Debian: localedef is in libc-bin, "
           "the locale sources in locales): " << make;
    drive_ = root_ / "d";
    fs::create_directories(drive_ / "data/map");
    fs::copy_file(fs::path(VORLAN4_SOURCE_DIR) / "examples/drive-d/data/map/at010.txt",
                  drive_ / "data/map/subject_0001.txt");
    base_ = {{"LOCPATH", locales.string()}, {"VORLAN4_DRIVE_D", drive_.string()}};
  }
  void TearDown() override { fs::remove_all(root_); }

  Settings with(const Settings& more) const {
    Settings settings = base_;
    settings.insert(settings.end(), more.begin(), more.end());
    return settings;
  }

  // What standard error shows of a run whose standard input and error are a
  // terminal (a pseudo-terminal), standard output a file.
  std::string errorOnTerminal(const Settings& settings) {
    int terminal = -1, side = -1;
    if (openpty(&terminal, &side, nullptr, nullptr, nullptr) != 0) return "openpty failed";
    const fs::path out = root_ / "stdout";
    const pid_t child = fork();
    if (child == 0) {
      ::close(terminal);
      if (!freopen(out.c_str(), "w", stdout)) _exit(126);
      dup2(side, STDIN_FILENO);
      dup2(side, STDERR_FILENO);
      ::close(side);
      testing_support::useOnlySettings(settings);
      execl(VORLAN4_EXE, VORLAN4_EXE, static_cast<char*>(nullptr));
      _exit(127);
    }
    ::close(side);
    // Typed before the program asks: the terminal keeps the lines until it reads them.
    if (::write(terminal, Replies.data(), Replies.size()) != static_cast<ssize_t>(Replies.size()))
      return "cannot type the replies";
    std::string shown;
    char buffer[4096];
    for (ssize_t got; (got = ::read(terminal, buffer, sizeof buffer)) > 0;)
      shown.append(buffer, static_cast<std::size_t>(got));
    ::close(terminal);
    waitpid(child, nullptr, 0);
    return shown;
  }

  fs::path root_, drive_;
  Settings base_;
};

// Piped runs: the console bytes and the notice for each locale.
TEST_F(ConsoleLocale, AShiftJisCodesetGivesCodePage932AndAJapaneseLanguageTheJapaneseNotice) {
  const auto reference = runProgram({VORLAN4_EXE}, Replies, with({}));  // the C locale
  ASSERT_EQ(reference.exitStatus, 0) << reference.err;
  ASSERT_EQ(reference.err, EnglishNote);
  const std::string utf8 = reference.out, cp932 = inCp932(utf8);
  ASSERT_NE(utf8, cp932);
  struct Case {
    Settings settings;
    bool codePage932;
    bool japanese;
  };
  const Case cases[] = {
      {{{"LANG", "ja_JP.SJIS"}}, true, true},
      {{{"LANG", "C.UTF-8"}, {"LC_CTYPE", "ja_JP.SJIS"}}, true, false},
      {{{"LANG", "ja_JP.SJIS"}, {"LC_MESSAGES", "C"}}, true, false},
      {{{"LANG", "ja_JP.SJIS"}, {"LC_ALL", "C.UTF-8"}}, false, false},
      {{{"LANG", "ja_JP.UTF-8"}}, false, true},
      {{{"LANG", "ja_JP.SJIS"}, {"VORLAN4_CONSOLE_ENCODING", "utf-8"}}, false, true},
      {{{"LANG", "C"}, {"VORLAN4_CONSOLE_ENCODING", "cp932"}}, true, false},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const auto& [variable, value] : c.settings) name += variable + "=" + value + " ";
    SCOPED_TRACE(name);
    const auto run = runProgram({VORLAN4_EXE}, Replies, with(c.settings));
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, c.codePage932 ? cp932 : utf8);
    const std::string note = c.japanese ? JapaneseNote : EnglishNote;
    EXPECT_EQ(run.err, c.codePage932 ? inCp932(note) : note);
  }
}

// On a terminal the end of the run is noted, in the locale's language and
// console encoding.
TEST_F(ConsoleLocale, TheEndOfRunNoticeOnATerminalIsInTheLocalesLanguage) {
  const std::string japanese = errorOnTerminal(with({{"LANG", "ja_JP.SJIS"}}));
  EXPECT_NE(japanese.find(inCp932(JapaneseEnd)), std::string::npos) << japanese;
  EXPECT_EQ(japanese.find(EnglishEnd), std::string::npos) << japanese;
  const std::string english = errorOnTerminal(with({{"LANG", "C"}}));
  EXPECT_NE(english.find(EnglishEnd), std::string::npos) << english;
}

}  // namespace
