/*
 * Starts a program with fork and execv, its standard streams redirected, and returns its output
 * and exit status once it has been reaped. One runner passes everything through files in a scratch
 * directory; the other reads standard output through a pipe, which lets it hold the child back
 * until a signal is sent. Both remove their scratch directory after reading the results.
 */
#include "driver/process_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testing_support {

std::filesystem::path scratchDirectory(const std::string& name) {
  // Seeded once per process; the process id and the random number keep parallel or repeated tests
  // with the same name apart. The caller removes the directory.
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
  // With files instead of pipes, output of any length cannot block the child, so the parent can
  // wait first and read afterwards.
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
    useOnlySettings(env);
    // _exit leaves the child without running the exit handlers or flushing the stdio buffers it
    // inherited from the test. A caller sees 126 for a failed chdir and 127 for a failed execv.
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
  // A death by signal is reported as a shell does: signal 2 gives 130.
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = readFileBytes(outPath);
  result.err = readFileBytes(errPath);
  std::filesystem::remove_all(dir);
  return result;
}

ProcessResult interruptOnceThere(const std::vector<std::string>& args, const std::filesystem::path& workingDirectory,
                                 const std::filesystem::path& waitFor, int signal) {
  auto dir = scratchDirectory("interrupted");
  auto errPath = dir / "stderr";
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::close(pipeEnds[0]);
    int in = open("/dev/null", O_RDONLY);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(pipeEnds[1], 1);
    dup2(err, 2);
    useOnlySettings({});
    if (chdir(workingDirectory.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  ::close(pipeEnds[1]);
  // The file's appearance is the event; the short pause only spares the processor.
  for (;;) {
    if (std::filesystem::exists(waitFor)) {
      // The child has not been reaped yet, so its pid cannot have passed to another process, even
      // if it has just ended.
      kill(pid, signal);
      break;
    }
    siginfo_t info{};
    // WNOWAIT leaves an ended child to be reaped by the waitpid below, which needs its status.
    // While the child still runs, WNOHANG returns 0 and si_pid stays 0, so the loop goes on.
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) break;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ProcessResult result;
  char buffer[65536];
  // Ends when the last write end closes, which is why the parent gave up its own copy after the
  // fork.
  for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    result.out.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipeEnds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.err = readFileBytes(errPath);
  std::filesystem::remove_all(dir);
  return result;
}

}  // namespace testing_support
