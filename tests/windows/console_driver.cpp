// console_driver SCREEN PROMPT REPLY [PROMPT REPLY ...] -- PROGRAM [ARGUMENTS...]
//
// Runs PROGRAM on a new pseudo-terminal, as if in a terminal window, and
// types each REPLY (followed by Enter) once its PROMPT has appeared on the
// screen after the previous reply. Everything shown is written to SCREEN.
// Ends with PROGRAM's exit status, or 124 when it has not ended within
// CONSOLE_DRIVER_TIMEOUT seconds (600 unless set): a guard against a hang,
// far beyond any run's time on a slow machine.
// A test tool for the Windows build under Wine, whose console is then the
// terminal.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  const char* timeoutSetting = std::getenv("CONSOLE_DRIVER_TIMEOUT");
  const int timeoutSeconds = timeoutSetting ? std::atoi(timeoutSetting) : 600;
  int separator = 0;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--") == 0) {
      separator = i;
      break;
    }
  if (separator < 2 || separator % 2 != 0 || separator + 1 >= argc) {
    std::fputs("usage: console_driver SCREEN PROMPT REPLY ... -- PROGRAM [ARGUMENTS...]\n", stderr);
    return 2;
  }
  std::FILE* screen = std::fopen(argv[1], "wb");
  if (!screen) {
    std::perror(argv[1]);
    return 2;
  }
  struct Step {
    std::string prompt, reply;
  };
  std::vector<Step> steps;
  for (int i = 2; i + 1 < separator; i += 2) steps.push_back({argv[i], std::string(argv[i + 1]) + "\r"});

  winsize size{};
  size.ws_row = 50;
  size.ws_col = 120;
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) {
    std::perror("forkpty");
    return 2;
  }
  if (child == 0) {
    execvp(argv[separator + 1], argv + separator + 1);
    std::perror(argv[separator + 1]);
    _exit(127);
  }

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  std::string shown;
  std::size_t next = 0, searchFrom = 0;
  for (;;) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
      return 124;
    }
    pollfd fd{master, POLLIN, 0};
    if (poll(&fd, 1, 100) < 0 && errno != EINTR) break;
    if (fd.revents & (POLLIN | POLLHUP | POLLERR)) {
      char chunk[4096];
      const ssize_t got = read(master, chunk, sizeof chunk);
      if (got <= 0) break;  // EIO: the terminal's last user is gone
      std::fwrite(chunk, 1, static_cast<std::size_t>(got), screen);
      std::fflush(screen);
      shown.append(chunk, static_cast<std::size_t>(got));
    }
    if (next < steps.size()) {
      const std::size_t at = shown.find(steps[next].prompt, searchFrom);
      // Typed once the question is on the screen and Wine's console has
      // taken the terminal (no line editing, no echo of its own): from then
      // on the console keeps what is typed until the program reads it.
      // Typed before, while the terminal still edits lines, it is lost.
      termios mode{};
      const bool consoleReads = tcgetattr(master, &mode) == 0 && (mode.c_lflag & (ICANON | ECHO)) == 0;
      if (at != std::string::npos && consoleReads) {
        const std::string& reply = steps[next].reply;
        if (write(master, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) break;
        searchFrom = at + steps[next].prompt.size();
        ++next;
      }
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  std::fclose(screen);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
