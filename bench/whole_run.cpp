// Times whole processes, alternating the commands given in rounds so that a
// busy machine's drift falls on all of them alike: each run is started with
// fork and exec, its standard input read from a file and its output thrown
// away, and timed from fork to the end of wait. Prints the median and the
// lowest wall time of each command and the median of the processor time the
// system charged to it.
//
//   vorlan4_whole_run ROUNDS INPUT NAME COMMAND [ARG...] [';' NAME COMMAND [ARG...]]...
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Command {
  std::string name;
  std::vector<char*> argv;
  std::vector<double> wall, cpu;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s ROUNDS INPUT NAME COMMAND [ARG...] [';' NAME COMMAND ...]\n", argv[0]);
    return 2;
  }
  const int rounds = std::atoi(argv[1]);
  const char* input = argv[2];
  std::vector<Command> commands;
  for (int i = 3; i < argc; ++i) {
    if (commands.empty() || std::strcmp(argv[i], ";") == 0) {
      if (std::strcmp(argv[i], ";") == 0) ++i;
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s: a command needs a name and a program\n", argv[0]);
        return 2;
      }
      commands.push_back({argv[i], {}, {}, {}});
      continue;
    }
    commands.back().argv.push_back(argv[i]);
  }
  for (Command& c : commands) c.argv.push_back(nullptr);
  for (int r = 0; r < rounds; ++r) {
    for (Command& c : commands) {
      const auto start = std::chrono::steady_clock::now();
      const pid_t child = fork();
      if (child == 0) {
        const int in = open(input, O_RDONLY);
        const int null = open("/dev/null", O_WRONLY);
        if (in < 0 || null < 0) _exit(126);
        dup2(in, 0);
        dup2(null, 1);
        dup2(null, 2);
        execv(c.argv[0], c.argv.data());
        _exit(127);
      }
      int status = 0;
      rusage usage{};
      wait4(child, &status, 0, &usage);
      const auto end = std::chrono::steady_clock::now();
      if (WIFEXITED(status) && WEXITSTATUS(status) >= 126) {
        std::fprintf(stderr, "%s: cannot run %s\n", argv[0], c.argv[0]);
        return 1;
      }
      c.wall.push_back(std::chrono::duration<double, std::micro>(end - start).count());
      c.cpu.push_back(usage.ru_utime.tv_sec * 1e6 + usage.ru_utime.tv_usec + usage.ru_stime.tv_sec * 1e6 +
                      usage.ru_stime.tv_usec);
    }
  }
  std::printf("%-28s %10s %10s %10s\n", "command", "median µs", "lowest µs", "cpu µs");
  for (const Command& c : commands)
    std::printf("%-28s %10.0f %10.0f %10.0f\n", c.name.c_str(), median(c.wall),
                *std::min_element(c.wall.begin(), c.wall.end()), median(c.cpu));
  return 0;
}
