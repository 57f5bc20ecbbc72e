// The I/O runtime: a few event loops, each one thread that drives a curl multi handle, runs
// posted tasks and fires timers. Callers on any thread submit work to a loop and block until
// their result is ready; each calling thread keeps to one loop.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace bcc::runtime {

// libcurl's process-wide set-up, done once; false when it failed.
bool init_curl();

// What a caller's thread does around a blocking wait. The Python layer releases the
// interpreter lock in `enter` and takes it back in `leave`; both run on the waiting thread,
// with no lock of the runtime held.
class BlockingRegion {
 public:
  virtual ~BlockingRegion() = default;
  virtual void enter() = 0;
  virtual void leave() = 0;
};

// Told on the loop's thread when a transfer added with `add_transfer` has finished.
class TransferHandler {
 public:
  virtual ~TransferHandler() = default;
  virtual void transfer_done(CURLcode result) = 0;
};

class EventLoop {
 public:
  using Task = std::function<void()>;
  using Clock = std::chrono::steady_clock;

  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // The loop's place among its runtime's loops, from 0.
  std::size_t index() const { return index_; }

  // Any thread: run `task` on the loop's thread soon, or once `delay` has passed.
  void post(Task task);
  void post_after(Clock::duration delay, Task task);

  // Loop thread only: start driving `easy`; `handler` is told when it ends, unless the
  // transfer is removed first (false: libcurl refused it). `remove_transfer` stops a
  // transfer and forgets its handler.
  bool add_transfer(CURL* easy, std::shared_ptr<TransferHandler> handler);
  void remove_transfer(CURL* easy);

  // Loop thread only: run `task` once this turn of the loop has handled its transfers, so that
  // a waiter is woken once with all that the turn brought it.
  void defer(Task task) { deferred_.push_back(std::move(task)); }

  // Blocks the calling thread, inside the blocking region, until `ready()` holds; `ready`
  // is checked with `mutex` held and re-checked whenever `changed` is notified.
  template <class Ready>
  void wait(std::mutex& mutex, std::condition_variable& changed, Ready ready) {
    {
      std::lock_guard lock(mutex);
      if (ready()) return;
    }
    Region region(blocking_region_);
    std::unique_lock lock(mutex);
    changed.wait(lock, ready);
    lock.unlock();  // the region is left with no lock held
  }

 private:
  friend class Runtime;
  struct Region {
    explicit Region(BlockingRegion* region) : region(region) {
      if (region) region->enter();
    }
    ~Region() {
      if (region) region->leave();
    }
    BlockingRegion* region;
  };
  struct Timer {
    Clock::time_point due;
    std::uint64_t sequence;
    mutable Task task;
    bool operator>(const Timer& other) const {
      return due != other.due ? due > other.due : sequence > other.sequence;
    }
  };

  EventLoop(std::size_t index, CURLM* multi, BlockingRegion* region);
  void run();
  void run_due_work();
  void finish_transfers();
  void run_deferred();
  // The time the loop may sleep in its poll, in milliseconds; from then on work posted to it
  // wakes it, until the poll has returned.
  int begin_poll();

  const std::size_t index_;
  CURLM* multi_;
  BlockingRegion* blocking_region_;
  std::mutex mutex_;  // guards the fields up to `polling_`
  std::vector<Task> posted_;
  std::priority_queue<Timer, std::vector<Timer>, std::greater<>> timers_;
  std::uint64_t next_sequence_ = 0;
  bool stopping_ = false;
  bool polling_ = false;  // the loop sleeps in its poll and no one has woken it yet
  std::unordered_map<CURL*, std::shared_ptr<TransferHandler>> transfers_;  // loop thread only
  std::vector<Task> deferred_;                                             // loop thread only
  std::thread thread_;
};

class Runtime {
 public:
  // At most this many loops; by default one per CPU up to it.
  static constexpr std::size_t kMaxLoops = 4;

  // Builds the runtime and starts its loops' threads. `region` (may be null) must outlive it.
  // On failure returns null and sets `error` to the reason.
  static std::unique_ptr<Runtime> create(BlockingRegion* region, std::string& error, std::size_t loops = 0);

  // The loop that serves the calling thread; a thread always gets the same one.
  EventLoop& loop_for_this_thread();
  std::size_t loop_count() const { return loops_.size(); }

 private:
  Runtime() = default;
  std::vector<std::unique_ptr<EventLoop>> loops_;
};

// A value handed from a loop's thread to one waiting caller.
template <class T>
class Promise {
 public:
  explicit Promise(EventLoop& loop) : loop_(loop) {}

  void set(T value) {
    {
      std::lock_guard lock(mutex_);
      value_.emplace(std::move(value));
    }
    ready_.notify_one();
  }

  T take() {
    loop_.wait(mutex_, ready_, [this] { return value_.has_value(); });
    std::lock_guard lock(mutex_);
    return std::move(*value_);
  }

 private:
  EventLoop& loop_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::optional<T> value_;
};

}  // namespace bcc::runtime
