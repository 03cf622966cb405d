// Work on the items of a list by several threads at once, handed out in the
// list's order: the files of a batch (and of its --check and -u), those of
// the Python module's analyse_many, and a batch's list run in parts.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace textio {

// Up to `jobs` worker threads take the items 0 to count-1 in order, each
// with state of its own, and put each item's outcome in its slot (item %
// slots) of storage that the caller keeps; one thread, the consumer, takes
// the outcomes in order. An item is started only while its slot is free:
// no more than `slots` outcomes are ever held. A worker waits only where
// the slots are full, and is woken only when one comes free; the consumer
// waits only for the item it takes next, and is woken only when that is
// done or will never be started.
class OrderedRunner {
 public:
  // The work of one item: fills the slot `slot` with the outcome of the
  // item `item`. Called in a worker's thread; must not throw.
  using Work = std::function<void(int item, int slot)>;
  // Called once in each worker's thread, before its first item: its work,
  // with state of its own (its tables); where it throws (no memory), the
  // worker ends.
  using Worker = std::function<Work()>;

  // Starts the workers: `jobs`, at most one for each item. The interrupting
  // signals are held back from them, for the consumer's thread.
  // `stopRequested`, where given, is asked before each item is started (with
  // the runner's lock held: it must be quick and leave the runner alone) and
  // when a signal has interrupted the consumer's wait; once it says true,
  // stop(). A thread that the system refuses (a process limit, no memory
  // for its stack) leaves fewer workers (workersStarted, shortOf); with
  // none, or where none could make its state, the consumer does each item
  // itself as it waits for it. Throws what else starting a thread throws,
  // the workers started before it stopped and waited for.
  OrderedRunner(int count, int jobs, int slots, Worker worker, std::function<bool()> stopRequested = {});
  // finish()
  ~OrderedRunner();
  OrderedRunner(const OrderedRunner&) = delete;
  OrderedRunner& operator=(const OrderedRunner&) = delete;

  int count() const;
  // The workers started, and the system's reason where they are fewer than
  // were asked for (else empty).
  int workersStarted() const;
  const std::string& shortOf() const;
  // The item whose outcome the consumer takes next.
  int next() const;
  int slotOfNext() const;

  enum class Wait { Ready, NotStarted, Interrupted };
  // The consumer's wait for the next item: Ready once its outcome is in its
  // slot; NotStarted where it never will be, as the runner was stopped
  // before the item was started (or it is past the end). A signal whose
  // handler runs in this thread interrupts the wait, and stopRequested is
  // asked. `interrupted`, where given, is asked before the thread first
  // waits and after each such signal, with the interrupting signals held
  // back from the thread but while it waits (so that one that comes just
  // before still interrupts it); where it says true, the wait ends
  // (Interrupted) and the item stays the next.
  Wait waitForNext(const std::function<bool()>& interrupted = {});
  // The consumer is done with the next item's slot: it is free for a later
  // item, and the item after it is next.
  void releaseNext();

  // From any thread: no item is started any more; those under way finish.
  void stop();
  // From any thread: stop(), then waits for the workers to end.
  void finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace textio
