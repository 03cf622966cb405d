/*
 * Starts a program in a child process and collects its output and status. Standard input, output
 * and error are files in a fresh scratch directory, not pipes, so a child that prints much cannot
 * block on a full pipe while the parent waits. The parent reads the files after the child has
 * ended, then removes the directory.
 */
#include "driver/process_runner.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace testing_support {

std::filesystem::path scratchDirectory(const std::string& name) {
  static std::mt19937_64 generator(std::random_device{}());
  auto dir = std::filesystem::temp_directory_path() /
             ("vorlan4-test-" + name + "-" + std::to_string(getpid()) + "-" +
              std::to_string(generator() % 1000000000));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

ProcessResult runProgram(const std::vector<std::string>& args, const std::string& input,
                         const std::vector<std::pair<std::string, std::string>>& env,
                         const std::filesystem::path& workingDirectory) {
  auto dir = scratchDirectory("process");
  auto inPath = dir / "stdin", outPath = dir / "stdout", errPath = dir / "stderr";
  writeFileBytes(inPath, input);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int in = open(inPath.c_str(), O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // Done in the child after the fork, so the environment of the test process stays as it was.
    useOnlySettings(env);
    if (!workingDirectory.empty() && chdir(workingDirectory.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ProcessResult result;
  // A child ended by a signal gets 128 plus the signal's number, as shells report it: signal 11
  // gives 139.
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = readFileBytes(outPath);
  result.err = readFileBytes(errPath);
  std::filesystem::remove_all(dir);
  return result;
}

}  // namespace testing_support
