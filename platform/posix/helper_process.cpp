// Helper processes forked from this one, connected by a socket pair.
#include "platform/helper_process.h"

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <vector>

namespace platform {
namespace {

// This process's ends of the connections of the helpers it started, which a
// new helper closes; guarded by `started`.
std::mutex started;
std::vector<int> connections;

}  // namespace

bool startHelper(HelperProcess& helper, std::mutex& steady, HelperWork work) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
  pid_t child;
  {
    const std::lock_guard<std::mutex> quiet(steady);
    const std::lock_guard<std::mutex> held(started);
    child = ::fork();
    if (child == 0) {
      // The copy: one thread, this one, with the memory as it was.
      for (int other : connections) ::close(other);
      ::close(ends[0]);
      ::_exit(work(ends[1]));
    }
    if (child > 0) connections.push_back(ends[0]);
  }
  ::close(ends[1]);
  if (child < 0) {
    ::close(ends[0]);
    return false;
  }
  helper.process = child;
  helper.connection = ends[0];
  return true;
}

bool sendAll(std::intptr_t connection, const void* data, std::size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    // A helper that ended is a failure, not a signal that ends this process.
    const ssize_t written = ::send(static_cast<int>(connection), at, size, MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    at += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool receiveAll(std::intptr_t connection, void* data, std::size_t size) {
  char* at = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t got = ::read(static_cast<int>(connection), at, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    at += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

void stopHelper(HelperProcess& helper) {
  if (helper.connection >= 0) {
    const std::lock_guard<std::mutex> held(started);
    connections.erase(std::remove(connections.begin(), connections.end(), static_cast<int>(helper.connection)),
                      connections.end());
    ::close(static_cast<int>(helper.connection));
  }
  if (helper.process > 0) {
    const auto pid = static_cast<pid_t>(helper.process);
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  helper = {};
}

}  // namespace platform
