// The command line and the settings read before the banner.
#include <gtest/gtest.h>

#include <filesystem>

#include "driver/in_process_run.h"
#include "driver/process_runner.h"
#include "isa/instruction_set.h"

namespace {

using testing_support::runProgram;

TEST(CommandLine, HelpAndVersionGoToStandardOutput) {
  auto help = runProgram({VORLAN4_EXE, "--help"}, "", {});
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_NE(help.out.find("Usage: vorlan4"), std::string::npos);
  EXPECT_NE(help.out.find("VORLAN4_ISA=plain|avx2|avx512"), std::string::npos);
  auto version = runProgram({VORLAN4_EXE, "--version"}, "", {});
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_EQ(version.out.rfind("vorlan4 ", 0), 0u);
  EXPECT_EQ(version.err, "");
}

// The help's words of the system, laid out in its lines as they have always
// been on POSIX.
TEST(CommandLine, HelpNamesThisSystemsDefaultsAndStatuses) {
  const std::string help = runProgram({VORLAN4_EXE, "--help"}, "", {}).out;
  for (const char* words : {
           "\n  --drive x=DIR       use host directory DIR as drive x: (default for d: is\n"
           "                      /mnt/d, or VORLAN4_DRIVE_D when set)\n",
           "\nmodification time brought up to date. Ctrl+C or SIGTERM stops it: no new file is\n"
           "started and no temporary file is left (status 130 or 143).\n\n",
           "(default: the locale's).\n",
           "\nExit status: 0 after a normal run, the failure number after a failure (in a batch,\n"
           "that of the first file, in the order given, that failed), 2 for a refused command\n"
           "line or setting, 130 or 143 after an interrupt.\n"})
    EXPECT_NE(help.find(words), std::string::npos) << words;
}

TEST(CommandLine, RefusedArgumentsAndSettingsEndWithStatusTwoBeforeTheBanner) {
  const std::vector<std::vector<std::string>> lines = {
      {VORLAN4_EXE, "--bogus"}, {VORLAN4_EXE, "--drive"}, {VORLAN4_EXE, "--drive", "dd"},
      {VORLAN4_EXE, "extra"}};
  for (const auto& args : lines) {
    auto run = runProgram(args, "1\nabc\n", {});
    EXPECT_EQ(run.exitStatus, 2) << args.back();
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("vorlan4: "), std::string::npos);
  }
  // Each refusal reads as a sentence, naming what was given and what is wanted.
  const std::vector<std::pair<std::vector<std::string>, std::string>> messages = {
      {{VORLAN4_EXE, "-j"}, "vorlan4: option '-j' needs a value, a number of files from 1 to 4096\n"},
      {{VORLAN4_EXE, "--drive"}, "vorlan4: option '--drive' needs a value, of the form x=DIR\n"},
      {{VORLAN4_EXE, "--jobs=0", "a.txt"}, "vorlan4: '--jobs 0' is not a number of files from 1 to 4096\n"},
      {{VORLAN4_EXE, "--drive", "dd"}, "vorlan4: '--drive dd' is not of the form x=DIR\n"},
      {{VORLAN4_EXE, "-q=1"}, "vorlan4: unrecognised argument '-q=1'\n"},
      {{VORLAN4_EXE, "--quiet=1", "a.txt"}, "vorlan4: option '--quiet' takes no value\n"}};
  for (const auto& [args, message] : messages) {
    const auto run = runProgram(args, "", {});
    EXPECT_EQ(run.exitStatus, 2) << message;
    EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), message);
  }
  auto encoding = runProgram({VORLAN4_EXE}, "1\nabc\n", {{"VORLAN4_CONSOLE_ENCODING", "latin1"}});
  EXPECT_EQ(encoding.exitStatus, 2);
  EXPECT_EQ(encoding.out, "");
  EXPECT_NE(encoding.err.find("VORLAN4_CONSOLE_ENCODING"), std::string::npos);
}

// An unknown instruction set, an empty one, and one that this processor lacks
// (where there is one) are refused before the banner; a level it has, in any
// letter case, runs.
TEST(CommandLine, InstructionSetSettingIsCheckedBeforeTheBanner) {
  std::vector<std::string> refused = {"sse9", "", "avx-512", "plain "};
  if (isa::machineLevel() < isa::Level::Avx512) refused.push_back("avx512");
  if (isa::machineLevel() < isa::Level::Avx2) refused.push_back("AVX2");
  for (const std::string& value : refused) {
    auto run = runProgram({VORLAN4_EXE}, "1\nabc\n",
                          {{"VORLAN4_ISA", value}, {"VORLAN4_DRIVE_D", "/nonexistent"}});
    EXPECT_EQ(run.exitStatus, 2) << "'" << value << "'";
    EXPECT_EQ(run.out, "") << "'" << value << "'";
    EXPECT_NE(run.err.find("vorlan4: VORLAN4_ISA"), std::string::npos) << run.err;
  }
  for (const std::string& value : {std::string("plain"), std::string("PLAIN"), std::string(isa::levelName(isa::machineLevel()))}) {
    auto run = runProgram({VORLAN4_EXE}, "1\nabc\n",
                          {{"VORLAN4_ISA", value}, {"VORLAN4_DRIVE_D", "/nonexistent"}});
    EXPECT_EQ(run.exitStatus, 42) << value << ": " << run.err;  // the drive, after the banner
    EXPECT_NE(run.out, "") << value;
  }
}

TEST(CommandLine, DriveOptionWinsOverTheEnvironment) {
  auto drive = testing_support::makeDrive("option");
  testing_support::writeFileBytes(drive / "data/map/m.txt", "1\n1\n64*5\n");
  auto run = runProgram({VORLAN4_EXE, "--drive", "d=" + drive.string()}, "1\nm\n",
                        {{"VORLAN4_DRIVE_D", "/nonexistent"}, {"VORLAN4_CONSOLE_ENCODING", "utf-8"}});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_TRUE(std::filesystem::exists(drive / "data/map/m.pct"));
}

TEST(CommandLine, Utf8ConsoleShowsTheSameDialogueInUtf8) {
  auto cp932 = runProgram({VORLAN4_EXE}, "1\nabc\n",
                          {{"VORLAN4_DRIVE_D", "/nonexistent"}, {"VORLAN4_CONSOLE_ENCODING", "cp932"}});
  auto utf8 = runProgram({VORLAN4_EXE}, "1\nabc\n",
                         {{"VORLAN4_DRIVE_D", "/nonexistent"}, {"VORLAN4_CONSOLE_ENCODING", "utf-8"}});
  EXPECT_EQ(cp932.exitStatus, 42);
  EXPECT_EQ(utf8.exitStatus, 42);
  EXPECT_NE(utf8.out.find(" \xE3\x81\xA9\xE3\x81\xAE\xE3\x82\xBF\xE3\x82\xA4\xE3\x83\x97"),  // どのタイプ
            std::string::npos);
  EXPECT_NE(cp932.out.find(" \x82\xC7\x82\xCC\x83\x5E\x83\x43\x83\x76"), std::string::npos);
  EXPECT_EQ(cp932.out.find("\xE3"), std::string::npos);
}

}  // namespace
