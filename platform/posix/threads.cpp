#include "platform/threads.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>
#include <system_error>

namespace platform {
namespace {

static_assert(sizeof(sigset_t) <= sizeof(unsigned char[128]), "the mask kept by InterruptionsHeldBack");

sigset_t interruptingSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

InterruptionsHeldBack::InterruptionsHeldBack() {
  const sigset_t held = interruptingSignals();
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &held, &before);
  std::memcpy(before_, &before, sizeof before);
}

InterruptionsHeldBack::~InterruptionsHeldBack() {
  sigset_t before;
  std::memcpy(&before, before_, sizeof before);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

Wakeup::Wakeup() : handle_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (handle_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

Wakeup::~Wakeup() { ::close(static_cast<int>(handle_)); }

void Wakeup::post() {
  const std::uint64_t one = 1;
  // Fails only where the count would overflow, and then a post is there.
  while (::write(static_cast<int>(handle_), &one, sizeof one) < 0 && errno == EINTR) {
  }
}

bool Wakeup::wait(const InterruptionsHeldBack* held) {
  sigset_t before;
  if (held != nullptr) std::memcpy(&before, held->before_, sizeof before);
  pollfd posted{static_cast<int>(handle_), POLLIN, 0};
  // ppoll lets the signals through and waits in one step, so that one that
  // came just before is not missed: it interrupts the wait at once. It is
  // never restarted after a handler, whatever the handler's flags.
  if (::ppoll(&posted, 1, nullptr, held != nullptr ? &before : nullptr) < 0) return errno != EINTR;
  std::uint64_t count;
  while (::read(static_cast<int>(handle_), &count, sizeof count) < 0 && errno == EINTR) {
  }
  return true;
}

}  // namespace platform
