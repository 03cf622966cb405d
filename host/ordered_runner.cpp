#include "host/ordered_runner.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/threads.h"

namespace textio {

struct OrderedRunner::State {
  State(int items, int slotCount, Worker makeWork, std::function<bool()> asked)
      : count(items),
        slots(slotCount < 1 ? 1 : slotCount),
        worker(std::move(makeWork)),
        stopRequested(std::move(asked)),
        wakeAt(slots / 2 < 1 ? 1 : slots / 2),
        done(static_cast<std::size_t>(slots), 0) {}

  const int count;
  const int slots;
  const Worker worker;
  const std::function<bool()> stopRequested;
  // A worker waiting for a free slot is woken once this many are free, so
  // that where the consumer is the slower, a worker takes a run of items
  // for each wake, not one.
  const int wakeAt;

  std::mutex lock;
  std::condition_variable slotFree;  // the workers that wait for a free slot
  platform::Wakeup nextDone;         // the consumer's wait
  // Guarded by `lock`:
  std::vector<char> done;  // for each slot: its item's outcome is there
  int started = 0;         // the next item to start
  int taken = 0;           // the next item to hand out
  int idle = 0;            // the workers waiting for a free slot
  int waking = 0;          // of those, the ones woken that have not yet run
  bool stopped = false;
  bool consumerWaits = false;  // for the item `taken`
  int alive = 0;               // the workers that made their work and go on
  std::mutex joining;  // guards `workers`, which finish() joins
  std::vector<std::thread> workers;
  std::string shortOf;  // why fewer workers were started than asked for
  // The consumer's own work, where no worker goes on: made at its first
  // item.
  std::optional<Work> own;

  bool nextReady() const { return taken < count && done[static_cast<std::size_t>(taken % slots)] != 0; }
  bool nextNeverStarted() const { return taken >= count || (stopped && taken >= started); }

  // With `lock` held.
  void stopHeld() {
    if (stopped) return;
    stopped = true;
    slotFree.notify_all();
    if (consumerWaits && nextNeverStarted()) {
      consumerWaits = false;
      nextDone.post();
    }
  }

  // A worker's thread: one item after another, as long as there are items
  // whose slots are free. The consumer is woken outside the lock where the
  // worker goes on with another item.
  void work() {
    Work run;
    try {
      run = worker();
    } catch (...) {
      // No state for this worker (no memory): it ends; the consumer does
      // the items itself once none is left.
      const std::lock_guard<std::mutex> held(lock);
      --alive;
      if (consumerWaits) {
        consumerWaits = false;
        nextDone.post();
      }
      return;
    }
    std::unique_lock<std::mutex> held(lock);
    bool wakeConsumer = false;
    for (;;) {
      for (;;) {
        if (!stopped && started < count && stopRequested && stopRequested()) stopHeld();
        if (stopped || started >= count || started >= taken + slots) {
          if (wakeConsumer) nextDone.post();
          wakeConsumer = false;
        }
        if (stopped || started >= count) return;
        if (started < taken + slots) break;
        ++idle;
        slotFree.wait(held);
        --idle;
        if (waking > 0) --waking;
      }
      const int item = started++;
      const int slot = item % slots;
      held.unlock();
      if (wakeConsumer) nextDone.post();
      run(item, slot);
      held.lock();
      done[static_cast<std::size_t>(slot)] = 1;
      wakeConsumer = consumerWaits && item == taken;
      if (wakeConsumer) consumerWaits = false;
    }
  }
};

OrderedRunner::OrderedRunner(int count, int jobs, int slots, Worker worker, std::function<bool()> stopRequested)
    : state_(std::make_unique<State>(count < 0 ? 0 : count, slots, std::move(worker), std::move(stopRequested))) {
  State& s = *state_;
  if (jobs > s.count) jobs = s.count;
  // The workers are started with the signals held back, and keep them so.
  const platform::InterruptionsHeldBack held;
  try {
    s.workers.reserve(static_cast<std::size_t>(jobs > 0 ? jobs : 0));
    for (int w = 0; w < jobs; ++w) {
      {
        const std::lock_guard<std::mutex> guard(s.lock);
        ++s.alive;
      }
      try {
        s.workers.emplace_back([&s] { s.work(); });
      } catch (...) {
        const std::lock_guard<std::mutex> guard(s.lock);
        --s.alive;
        throw;
      }
    }
  } catch (const std::system_error& error) {
    s.shortOf = error.code().message();  // fewer workers, or none: see waitForNext
  } catch (const std::bad_alloc&) {
    s.shortOf = "not enough memory";
  } catch (...) {
    finish();
    throw;
  }
}

int OrderedRunner::workersStarted() const {
  const std::lock_guard<std::mutex> held(state_->joining);
  return static_cast<int>(state_->workers.size());
}

const std::string& OrderedRunner::shortOf() const { return state_->shortOf; }

OrderedRunner::~OrderedRunner() { finish(); }

int OrderedRunner::count() const { return state_->count; }

int OrderedRunner::next() const {
  const std::lock_guard<std::mutex> held(state_->lock);
  return state_->taken;
}

int OrderedRunner::slotOfNext() const { return state_->taken % state_->slots; }

OrderedRunner::Wait OrderedRunner::waitForNext(const std::function<bool()>& interrupted) {
  State& s = *state_;
  {
    const std::lock_guard<std::mutex> held(s.lock);
    if (s.nextReady()) return Wait::Ready;
    if (s.nextNeverStarted()) return Wait::NotStarted;
  }
  // Only a caller that asks about signals needs them held back: for the
  // rest, a signal just before the wait cannot matter, as the item waited
  // for is under way or will be started or be stopped by a worker.
  std::optional<platform::InterruptionsHeldBack> held;
  if (interrupted) held.emplace();
  for (bool ask = true;;) {
    if (ask) {
      if (s.stopRequested && s.stopRequested()) stop();
      if (interrupted && interrupted()) return Wait::Interrupted;
    }
    {
      std::unique_lock<std::mutex> guard(s.lock);
      s.consumerWaits = false;
      if (s.nextReady()) return Wait::Ready;
      if (s.nextNeverStarted()) return Wait::NotStarted;
      if (s.alive == 0 && s.started == s.taken) {
        // No worker goes on: the item is done here.
        if (s.stopRequested && s.stopRequested()) {
          s.stopHeld();
          return Wait::NotStarted;
        }
        const int item = s.started++;
        guard.unlock();
        if (!s.own) {
          try {
            s.own = s.worker();
          } catch (...) {
            // Nothing can do the items (no memory): no further one starts.
            guard.lock();
            --s.started;
            s.stopHeld();
            return Wait::NotStarted;
          }
        }
        (*s.own)(item, item % s.slots);
        guard.lock();
        s.done[static_cast<std::size_t>(item % s.slots)] = 1;
        return Wait::Ready;
      }
      s.consumerWaits = true;
    }
    ask = !s.nextDone.wait(held ? &*held : nullptr);
  }
}

void OrderedRunner::releaseNext() {
  State& s = *state_;
  bool wake;
  {
    const std::lock_guard<std::mutex> held(s.lock);
    if (!s.nextReady()) return;
    s.done[static_cast<std::size_t>(s.taken % s.slots)] = 0;
    ++s.taken;
    // One more worker at a time, while enough slots are free for it.
    wake = s.idle > s.waking && s.waking == 0 && !s.stopped && s.started < s.count &&
           s.taken + s.slots - s.started >= s.wakeAt;
    if (wake) ++s.waking;
  }
  if (wake) s.slotFree.notify_one();
}

void OrderedRunner::stop() {
  State& s = *state_;
  const std::lock_guard<std::mutex> held(s.lock);
  s.stopHeld();
}

void OrderedRunner::finish() {
  stop();
  const std::lock_guard<std::mutex> held(state_->joining);
  for (std::thread& worker : state_->workers) worker.join();
  state_->workers.clear();
}

}  // namespace textio
