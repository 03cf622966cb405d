// The ordered runner (host/ordered_runner.h): outcomes handed out in the
// items' order whatever the workers' speed, never more of them held than
// the slots, each worker's state its own, and stopping.
#include "host/ordered_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using textio::OrderedRunner;

struct Case {
  int count, jobs, slots;
};

// Every item's outcome, in order, from workers whose items take turns being
// slow; no item is started before the one `slots` earlier has been taken;
// each worker's state is made once, in its own thread, and used there alone.
TEST(OrderedRunner, HandsOutEveryItemInOrderWithinItsSlots) {
  for (const Case c : {Case{0, 4, 8}, Case{1, 4, 8}, Case{5, 1, 1}, Case{100, 1, 3}, Case{100, 3, 3},
                       Case{1000, 8, 32}, Case{1000, 15, 8}}) {
    SCOPED_TRACE(testing::Message() << c.count << " items, " << c.jobs << " jobs, " << c.slots << " slots");
    std::vector<int> slots(static_cast<std::size_t>(c.slots), -1);
    std::atomic<int> taken{0};  // counted before each release
    std::atomic<int> beyond{0}, elsewhere{0}, workers{0};
    const auto worker = [&]() -> OrderedRunner::Work {
      ++workers;
      const auto own = std::make_shared<std::thread::id>(std::this_thread::get_id());
      return [&, own](int item, int slot) {
        if (item >= taken.load() + c.slots) ++beyond;
        if (*own != std::this_thread::get_id()) ++elsewhere;
        volatile unsigned spin = 0;
        for (int i = 0; i < (item % 7) * 2000; ++i) spin = spin + 1;
        slots[static_cast<std::size_t>(slot)] = item * 3;
      };
    };
    OrderedRunner runner(c.count, c.jobs, c.slots, worker);
    for (int item = 0; item < c.count; ++item) {
      ASSERT_EQ(runner.next(), item);
      ASSERT_EQ(runner.waitForNext(), OrderedRunner::Wait::Ready);
      ASSERT_EQ(slots[static_cast<std::size_t>(runner.slotOfNext())], item * 3);
      ++taken;
      runner.releaseNext();
    }
    EXPECT_EQ(runner.waitForNext(), OrderedRunner::Wait::NotStarted);
    runner.finish();
    EXPECT_EQ(beyond.load(), 0) << "items started before their slot was free";
    EXPECT_EQ(elsewhere.load(), 0) << "a worker's state used in another thread";
    EXPECT_EQ(workers.load(), std::min(c.jobs, c.count));
  }
}

// Work held back until the test lets it go, one item at a time.
class Gate {
 public:
  void open(int items) {
    {
      const std::lock_guard<std::mutex> held(lock_);
      open_ += items;
    }
    changed_.notify_all();
  }
  // Called by a worker: waits for the gate to let one item through.
  void pass(int item) {
    std::unique_lock<std::mutex> held(lock_);
    started_.insert(item);
    changed_.notify_all();
    changed_.wait(held, [&] { return open_ > 0; });
    --open_;
  }
  void waitForStarted(std::size_t count) {
    std::unique_lock<std::mutex> held(lock_);
    changed_.wait(held, [&] { return started_.size() >= count; });
  }
  std::set<int> started() {
    const std::lock_guard<std::mutex> held(lock_);
    return started_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int open_ = 0;
  std::set<int> started_;
};

// stop() starts no further item: the items under way are handed out, then
// the next is never started; stopRequested does the same from the workers'
// side.
TEST(OrderedRunner, StoppedItStartsNoFurtherItemAndHandsOutThoseUnderWay) {
  for (const bool fromWorkers : {false, true}) {
    SCOPED_TRACE(fromWorkers ? "stopRequested" : "stop()");
    Gate gate;
    std::atomic<bool> requested{false};
    std::vector<int> slots(16, -1);
    const auto worker = [&]() -> OrderedRunner::Work {
      return [&](int item, int slot) {
        gate.pass(item);
        slots[static_cast<std::size_t>(slot)] = item;
      };
    };
    OrderedRunner runner(100, 3, 16, worker, [&] { return requested.load(); });
    gate.waitForStarted(3);  // each worker holds one item
    if (fromWorkers)
      requested = true;
    else
      runner.stop();
    gate.open(3);
    for (int item = 0; item < 3; ++item) {
      ASSERT_EQ(runner.waitForNext(), OrderedRunner::Wait::Ready);
      EXPECT_EQ(slots[static_cast<std::size_t>(runner.slotOfNext())], item);
      runner.releaseNext();
    }
    EXPECT_EQ(runner.waitForNext(), OrderedRunner::Wait::NotStarted);
    runner.finish();
    EXPECT_EQ(gate.started(), (std::set<int>{0, 1, 2}));
  }
}

}  // namespace
