// What the tests of batches over scratch trees share: map files, the state
// of a tree, the program started and waited for.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "driver/process_runner.h"

namespace batch_support {

namespace fs = std::filesystem;
using testing_support::readFileBytes;
using testing_support::scratchDirectory;

inline const std::vector<std::pair<std::string, std::string>> Cp932 = {{"VORLAN4_CONSOLE_ENCODING", "cp932"}};

// A map file: the count, then per record its label line and one line of 64
// channel values; `seed` makes files of different content.
inline std::string countedMapFile(int count, int records, int seed = 0) {
  std::ostringstream out;
  out << count << "\n";
  for (int r = 1; r <= records; ++r) {
    out << r * 3 + seed << "\n";
    for (int c = 1; c <= 64; ++c)
      out << (c == 1 ? "" : " ") << (30 + c + (r * c + seed) % 17 + (r + seed) % 5 - (c * seed) % 7);
    out << "\n";
  }
  return out.str();
}

// A map file of `records` records, as its count says.
inline std::string mapFile(int records, int seed = 0) { return countedMapFile(records, records, seed); }

// Every entry below `folder`, links not followed: a link by its target, a
// file by its mode and bytes.
inline std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> entries;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& path = it->path();
    struct stat info {};
    ::lstat(path.c_str(), &info);
    std::string& entry = entries[fs::relative(path, folder).string()];
    if (S_ISLNK(info.st_mode))
      entry = "link " + fs::read_symlink(path).string();
    else if (S_ISDIR(info.st_mode))
      entry = "folder";
    else if (S_ISREG(info.st_mode))
      entry = std::to_string(info.st_mode & 07777) + " " + readFileBytes(path);
    else
      entry = "other";
  }
  return entries;
}

// The entries that differ between two snapshots (made, changed, gone).
inline std::vector<std::string> changedEntries(const std::map<std::string, std::string>& before,
                                               const std::map<std::string, std::string>& after) {
  std::vector<std::string> changed;
  for (const auto& [name, entry] : after) {
    const auto old = before.find(name);
    if (old == before.end() || old->second != entry) changed.push_back(name);
  }
  for (const auto& [name, entry] : before)
    if (!after.count(name)) changed.push_back(name + " (gone)");
  return changed;
}

inline std::vector<fs::path> temporaryFiles(const fs::path& folder) {
  std::vector<fs::path> found;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
    if (it->path().filename().string().rfind(".vorlan4-", 0) == 0) found.push_back(it->path());
  return found;
}

// The lines of standard error that are the program's, not strace's.
inline std::string programLines(const std::string& err) {
  std::istringstream in(err);
  std::string lines;
  for (std::string line; std::getline(in, line);)
    if (line.rfind("vorlan4: ", 0) == 0) lines += line + "\n";
  return lines;
}

inline bool straceUsable() {
  return std::string(VORLAN4_EMULATOR).empty() && ::access("/usr/bin/strace", X_OK) == 0;
}

// The program started with standard output and error to files; finish
// waits for it.
struct Started {
  pid_t pid = -1;
  fs::path folder;
};
inline Started start(const std::vector<std::string>& args, const fs::path& workingDirectory,
              const std::vector<std::pair<std::string, std::string>>& env) {
  Started started;
  started.folder = scratchDirectory("started");
  started.pid = fork();
  if (started.pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open((started.folder / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open((started.folder / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    testing_support::useOnlySettings(env);
    if (::chdir(workingDirectory.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    _exit(127);
  }
  return started;
}
inline testing_support::ProcessResult finish(const Started& started, struct rusage* usage = nullptr) {
  int status = 0;
  struct rusage own {};
  ::wait4(started.pid, &status, 0, usage != nullptr ? usage : &own);
  testing_support::ProcessResult result;
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = readFileBytes(started.folder / "out");
  result.err = readFileBytes(started.folder / "err");
  fs::remove_all(started.folder);
  return result;
}

// Waits (on inotify, not on a clock) for an event of the watch on a name
// beginning with `prefix`.
inline void waitForEvent(int watch, const std::string& prefix) {
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(watch, buffer, sizeof buffer);
    if (got <= 0) {
      if (got < 0 && errno == EINTR) continue;
      ADD_FAILURE() << "inotify read failed";
      return;
    }
    for (char* at = buffer; at < buffer + got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      if (event->len > 0 && std::string(event->name).rfind(prefix, 0) == 0) return;
      at += sizeof(inotify_event) + event->len;
    }
  }
}

}  // namespace batch_support
