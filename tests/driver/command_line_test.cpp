// The command line and the settings read before the banner.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "app/command_line.h"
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
      {{VORLAN4_EXE, "--quiet=1", "a.txt"}, "vorlan4: option '--quiet' takes no value\n"},
      {{VORLAN4_EXE, "-q"},
       "vorlan4: options -j, -q, -u, -r, -0, -o, --check and --table are for batch runs: name FILE arguments or "
       "--files-from\n"},
      {{VORLAN4_EXE, "-u", "--check", "a.txt"},
       "vorlan4: options '--check' and '-u' do not go together: a check analyses every file\n"},
      {{VORLAN4_EXE, "--table", "t.csv", "-u", "a.txt"},
       "vorlan4: options '--table' and '-u' do not go together: the table needs every file analysed\n"},
      {{VORLAN4_EXE, "--check", "--plot-size", "85x75", "a.txt"},
       "vorlan4: option '--plot' cannot be checked: --check compares the score files and, with --export, the CSV "
       "files\n"}};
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

// A value that each option's value name stands for, to give the options of
// the table one by one.
std::string sampleValue(std::string_view name) {
  static const std::map<std::string_view, std::string> samples = {
      {"N", "2"},  {"DIR", "out"}, {"FILE", "t.csv"}, {"x=DIR", "d=."},
      {"LIST", "list"}, {"F", "svg"}, {"WxH", "85x75"}, {"TEXT", "Patient 12"}};
  const auto found = samples.find(name);
  return found == samples.end() ? std::string() : found->second;
}

driver::CommandLine parsed(const std::vector<std::string>& args) {
  std::vector<const char*> argv = {"vorlan4"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  return driver::parseCommandLine(static_cast<int>(argv.size() - 1), argv.data());
}

// The option table against what is said of it by hand: the batch-only
// refusal names exactly the options the table says are for batches, each of
// them alone is refused with it and every other option is not; the usage
// lines name options of the table with their values' names, the batch
// options in the batch's form only.
TEST(CommandLine, TheOptionTableAgreesWithTheRefusalsAndTheUsage) {
  std::set<std::string> batchOnly;
  for (const driver::Option& option : driver::commandLineOptions()) {
    if (option.apply == nullptr) continue;
    const std::string shown = option.letter != 0 ? std::string("-") + option.letter : "--" + std::string(option.name);
    std::vector<std::string> args = {"--" + std::string(option.name)};
    if (!option.value.empty()) {
      const std::string value = sampleValue(option.value);
      ASSERT_FALSE(value.empty()) << shown << ": no sample of " << option.value << " in this test";
      args.push_back(value);
    }
    const driver::CommandLine line = parsed(args);
    const bool refusedForBatches = line.problem.find("are for batch runs") != std::string::npos;
    EXPECT_EQ(refusedForBatches, option.batchOnly) << shown << ": " << line.problem;
    if (option.batchOnly) batchOnly.insert(shown);
    if (option.batchOnly || !option.value.empty()) {
      args.push_back("a.txt");
      EXPECT_EQ(parsed(args).action, driver::CommandLine::Action::Run) << shown << ": " << parsed(args).problem;
    }
  }
  // The names of the refusal: "options -j, -q, ... and --table are ...".
  std::string message = parsed({"-q"}).problem;
  message = message.substr(0, message.find(" are for batch runs"));
  std::set<std::string> named;
  std::istringstream words(message.substr(message.find(' ') + 1));
  for (std::string word; words >> word;)
    if (word != "and") named.insert(word.substr(0, word.find(',')));
  EXPECT_EQ(named, batchOnly);

  // "[-j N]", "[--drive x=DIR]...", "[--files-from LIST]...": names of the
  // table, with the names of their values.
  const std::string usage = driver::usageText().substr(0, driver::usageText().find("\nPrincipal"));
  const std::string forms[2] = {usage.substr(0, usage.find('\n')), usage.substr(usage.find('\n'))};
  for (int form = 0; form < 2; ++form) {
    for (std::size_t open = forms[form].find('['); open != std::string::npos; open = forms[form].find('[', open + 1)) {
      const std::string item = forms[form].substr(open + 1, forms[form].find(']', open) - open - 1);
      const std::string name = item.substr(0, item.find(' '));
      const std::string value = item.find(' ') == std::string::npos ? "" : item.substr(item.find(' ') + 1);
      if (name == "--") continue;
      bool found = false;
      for (const driver::Option& option : driver::commandLineOptions()) {
        if (name != "--" + std::string(option.name) && name != std::string("-") + option.letter) continue;
        found = true;
        EXPECT_EQ(value, option.value) << item;
        EXPECT_TRUE(form == 1 || !option.batchOnly) << item << " in the dialogue's form";
      }
      EXPECT_TRUE(found) << item << " is no option of the table";
    }
  }
}

// Reading a line loads nothing: a line with --plot is read whatever the
// build, and the drawing library is made ready after it, or the line
// refused then.
TEST(CommandLine, ReadingALineWithPicturesLoadsNothing) {
  const driver::CommandLine line = parsed({"--plot-format", "svg,png", "a.txt"});
  ASSERT_EQ(line.action, driver::CommandLine::Action::Run) << line.problem;
  EXPECT_TRUE(line.results.pictures);
  std::string problem;
  EXPECT_TRUE(driver::preparePictures(parsed({"--export", "a.txt"}), nullptr, problem)) << problem;
  if (!driver::picturesBuilt()) {
    EXPECT_FALSE(driver::preparePictures(line, nullptr, problem));
    EXPECT_EQ(problem.rfind("option '--plot' needs PLplot, which this build lacks", 0), 0u) << problem;
  }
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
