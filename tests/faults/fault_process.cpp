/*
 * Runs the program under test as a child process with the standard streams a FaultRun asks for,
 * and collects its exit status and output. A drive is the folder "d" inside a scratch folder of
 * its own; the stream files lie beside it, so a snapshot of the drive does not include them. start
 * must come first and finish once after it, since finish reaps the child before reading its files.
 * With a pipe as output the caller has to drain the read end between the two.
 */
#include "faults/fault_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/environment.h"

namespace fault_support {
namespace fs = std::filesystem;
namespace {

// Streams of the run, kept beside the drive folder.
fs::path streamsOf(const FaultRun& run) { return run.driveD.parent_path(); }

}  // namespace

std::string referenceData(const std::string& run, const std::string& name) {
  // For example, run "at_n001" and name "at1.txt" give golden/at_n001/d/data/map/at1.txt below the
  // test data folder.
  return readFileBytes(fs::path(VORLAN4_TEST_DATA) / "golden" / run / "d" / "data" / "map" / name);
}

fs::path makeDrive() {
  std::string pattern = (fs::temp_directory_path() / "vorlan4-faults-XXXXXX").string();
  // mkdtemp replaces the X's in place, so the pattern must be a writable string and holds the real
  // folder name afterwards.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  const fs::path root = pattern;
  const fs::path drive = root / "d";
  fs::create_directories(drive / "data" / "map");
  // Open to everyone so that a run as an ordinary user can reach its files.
  for (const fs::path& dir : {root, drive, drive / "data", drive / "data" / "map"})
    fs::permissions(dir, fs::perms::all);
  return drive;
}

void removeDrive(const fs::path& drive) {
  // The parent goes too, and with it the stream files and any program copy.
  std::error_code ignored;
  fs::remove_all(drive.parent_path(), ignored);
}

std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).generic_string();
    // Links are tested first because is_regular_file follows them: a link to a file would
    // otherwise be recorded as that file's content.
    if (entry.is_symlink()) {
      files[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      files[name] = readFileBytes(entry.path());
    } else {
      files[name] = "<dir>";
    }
  }
  return files;
}

pid_t start(const FaultRun& run, int* pipeRead) {
  const fs::path streams = streamsOf(run);
  writeFileBytes(streams / "stdin", run.replies);
  // Another user may not reach the build folder (a checkout under a folder
  // that only its owner may enter): such a run starts a copy kept beside the
  // drive, in the scratch folder that every user may enter.
  // In a cross build the program is started under the emulator: the copy is
  // of the target's program itself, started by the emulator directly.
  fs::path program = VORLAN4_EXE;
  const std::string emulator = VORLAN4_EMULATOR;
  // Only root can change user; for anyone else the run is already that of an ordinary user and
  // starts the program in place.
  const bool switchUser = run.asOrdinaryUser && ::geteuid() == 0;
  if (switchUser) {
    const fs::path copy = streams / "vorlan4";
    fs::copy_file(emulator.empty() ? program : fs::path(VORLAN4_PROGRAM), copy,
                  fs::copy_options::overwrite_existing);
    fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    program = copy;
  }
  // The child reports a failure to start through this pipe (closed by a
  // successful exec), so that it is never mistaken for the program's status.
  int startReport[2];
  if (::pipe2(startReport, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  int pipeEnds[2] = {-1, -1};
  if (run.output == Output::Pipe) {
    if (::pipe(pipeEnds) != 0) throw std::runtime_error("pipe failed");
    if (run.pipeCapacity > 0 && ::fcntl(pipeEnds[1], F_SETPIPE_SZ, run.pipeCapacity) < 0)
      throw std::runtime_error("F_SETPIPE_SZ failed");
    // Nothing reads the pipe yet, so a prefill larger than its capacity would block here for good.
    if (!run.pipePrefill.empty() &&
        ::write(pipeEnds[1], run.pipePrefill.data(), run.pipePrefill.size()) !=
            static_cast<ssize_t>(run.pipePrefill.size()))
      throw std::runtime_error("cannot fill the pipe");
  }
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // The streams are opened before the change of user, so the rights of the user running the
    // tests decide whether they open.
    const int err = ::open((streams / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    ::dup2(err, 2);
    ::close(err);
    if (run.closeInput) {
      ::close(0);
    } else {
      const int in = ::open((streams / "stdin").c_str(), O_RDONLY);
      ::dup2(in, 0);
      ::close(in);
    }
    switch (run.output) {
      case Output::File: {
        const int out = ::open((streams / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        ::dup2(out, 1);
        ::close(out);
        break;
      }
      case Output::Closed:
        ::close(1);
        break;
      case Output::FullDevice: {
        // /dev/full opens normally and fails each write with ENOSPC.
        const int out = ::open("/dev/full", O_WRONLY);
        ::dup2(out, 1);
        ::close(out);
        break;
      }
      case Output::Pipe:
        ::dup2(pipeEnds[1], 1);
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        break;
    }
    // Done after the fork, so the test process keeps its own environment.
    testing_support::useOnlySettings(run.env);
    ::close(startReport[0]);
    const auto giveUp = [&](const char* what) {
      // errno is saved first, as building the text may change it. _exit then skips the exit
      // handlers and stdio buffers inherited from the test process.
      const int code = errno;
      const std::string text = std::string(what) + ": " + std::strerror(code);
      [[maybe_unused]] const ssize_t written = ::write(startReport[1], text.data(), text.size());
      ::_exit(127);
    };
    // The group goes first: once the user is nobody, setgid would be refused.
    if (switchUser && (::setgid(testing_support::UnprivilegedScope::Nobody) != 0 ||
                       ::setuid(testing_support::UnprivilegedScope::Nobody) != 0))
      giveUp("cannot switch to the user nobody");
    if (switchUser && !emulator.empty())
      ::execl(emulator.c_str(), emulator.c_str(), program.c_str(), static_cast<char*>(nullptr));
    else
      ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    giveUp(("cannot start " + program.string() + (switchUser ? " as the user nobody" : "")).c_str());
  }
  ::close(startReport[1]);
  std::string startProblem;
  char buffer[512];
  // read returns 0 when the last write end is gone, by exec or by exit; the parent's own copy had
  // to be closed above or this would wait forever.
  for (ssize_t got; (got = ::read(startReport[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    startProblem.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(startReport[0]);
  // Any text means the program never ran. The child is reaped before the throw because the caller
  // gets no pid to finish.
  if (!startProblem.empty()) {
    if (run.output == Output::Pipe) {
      ::close(pipeEnds[0]);
      ::close(pipeEnds[1]);
    }
    ::waitpid(pid, nullptr, 0);
    throw std::runtime_error(startProblem);
  }
  // The parent drops its write end so that the reader sees the end of the pipe when the child
  // exits. pipeRead must not be null for this output.
  if (run.output == Output::Pipe) {
    ::close(pipeEnds[1]);
    *pipeRead = pipeEnds[0];
  }
  return pid;
}

bool ended(pid_t child) {
  siginfo_t info{};
  // With WNOHANG, waitid also returns 0 when the child is still running; si_pid then stays 0,
  // hence the comparison. WNOWAIT leaves the status for finish.
  return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child;
}

FaultResult finish(pid_t child, const FaultRun& run) {
  int status = 0;
  ::waitpid(child, &status, 0);
  FaultResult result;
  // A child killed by a signal gets 128 plus its number, so SIGKILL (9) gives 137.
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  const fs::path streams = streamsOf(run);
  if (run.output == Output::File) result.out = readFileBytes(streams / "stdout");
  result.err = readFileBytes(streams / "stderr");
  return result;
}

FaultResult runToEnd(const FaultRun& run) { return finish(start(run), run); }

}  // namespace fault_support
