// The ordered runner and the interrupting signals on POSIX: the workers hold
// them back, so that they reach the consumer, whose wait they interrupt.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "host/ordered_runner.h"

namespace {

using textio::OrderedRunner;

std::atomic<int> signalsHandled{0};
void handle(int) { ++signalsHandled; }

// The handler of a test for SIGINT (without SA_RESTART, as Python installs
// its own), put back as it was at the end.
class SigintHandler {
 public:
  SigintHandler() {
    struct sigaction action {};
    action.sa_handler = handle;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &before_);
  }
  ~SigintHandler() { sigaction(SIGINT, &before_, nullptr); }

 private:
  struct sigaction before_ {};
};

bool interruptingSignalsBlocked() {
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, SIGINT) == 1 && sigismember(&mask, SIGTERM) == 1;
}

// A SIGINT sent to the consumer while the item it waits for is held back in
// a worker: the wait ends, Interrupted, with the signal's handler run; the
// item stays the next and is handed out once it is let go. The signal is
// sent when the consumer is first asked, just before it waits, with the
// signals held back: it must still interrupt the wait. The workers hold the
// interrupting signals back; the consumer's mask is as it was after.
TEST(OrderedRunnerSignals, ASigintInterruptsTheConsumersWaitAndReachesOnlyIt) {
  const SigintHandler handler;
  const int handledBefore = signalsHandled.load();
  std::mutex lock;
  std::condition_variable changed;
  bool holding = false, asked = false, letGo = false;
  std::atomic<int> unblockedWorkers{0};
  int outcome = -1;
  const auto worker = [&]() -> OrderedRunner::Work {
    if (!interruptingSignalsBlocked()) ++unblockedWorkers;
    return [&](int item, int) {
      std::unique_lock<std::mutex> held(lock);
      holding = true;
      changed.notify_all();
      changed.wait(held, [&] { return letGo; });
      outcome = item + 40;
    };
  };
  OrderedRunner runner(1, 2, 4, worker);
  const pthread_t consumer = pthread_self();
  std::thread sender([&] {
    std::unique_lock<std::mutex> held(lock);
    changed.wait(held, [&] { return holding && asked; });
    pthread_kill(consumer, SIGINT);
  });
  int asks = 0;
  const auto interrupted = [&] {
    if (++asks == 1) {
      EXPECT_TRUE(interruptingSignalsBlocked());
      const std::lock_guard<std::mutex> held(lock);
      asked = true;
      changed.notify_all();
    }
    return signalsHandled.load() > handledBefore;
  };
  EXPECT_EQ(runner.waitForNext(interrupted), OrderedRunner::Wait::Interrupted);
  EXPECT_EQ(asks, 2);
  sender.join();
  EXPECT_EQ(signalsHandled.load(), handledBefore + 1);
  EXPECT_FALSE(interruptingSignalsBlocked()) << "the consumer's mask is restored";
  {
    const std::lock_guard<std::mutex> held(lock);
    letGo = true;
  }
  changed.notify_all();
  ASSERT_EQ(runner.waitForNext(), OrderedRunner::Wait::Ready);
  EXPECT_EQ(outcome, 40);
  runner.releaseNext();
  runner.finish();
  EXPECT_EQ(unblockedWorkers.load(), 0);
}

}  // namespace
