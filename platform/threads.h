// Threads that wait for each other's work: the interrupting signals kept
// for the thread that waits, and a wait that a word from another thread, or
// a signal, ends.
#pragma once

#include <cstdint>

namespace platform {

// While one lives, the interrupting signals (SIGINT, SIGTERM) are held back
// from the calling thread: one that comes waits until the thread lets them
// through again, in Wakeup::wait or when this ends. Threads started
// meanwhile keep them held back for their whole life, so that the signals
// go to the thread that waits for their work. On Windows, where a console's
// requests reach a thread of their own, there is nothing to hold back.
class InterruptionsHeldBack {
 public:
  InterruptionsHeldBack();
  ~InterruptionsHeldBack();
  InterruptionsHeldBack(const InterruptionsHeldBack&) = delete;
  InterruptionsHeldBack& operator=(const InterruptionsHeldBack&) = delete;

 private:
  friend class Wakeup;
  // The thread's signal mask before (a sigset_t on POSIX).
  alignas(std::uint64_t) unsigned char before_[128];
};

// One thread's wait for a word from others.
class Wakeup {
 public:
  // Throws std::system_error where the system gives no means to wait.
  Wakeup();
  ~Wakeup();
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;

  // From any thread: the wait under way, or else the next one, returns
  // true.
  void post();
  // Waits for a post and takes it: true; false where a signal's handler ran
  // in this thread first (a post that comes later is left for the next
  // wait). With `held`, the signals it holds back are let through while it
  // waits, those that came before as well. On Windows only a post ends it.
  bool wait(const InterruptionsHeldBack* held = nullptr);

 private:
  std::intptr_t handle_;
};

}  // namespace platform
