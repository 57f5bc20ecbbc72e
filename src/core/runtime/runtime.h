// The I/O runtime: event loops, each a curl multi handle with posted tasks and timers.
// Callers on any thread submit work to a loop and block until their result is ready; each
// calling thread has a loop of its own (up to a limit, past which threads share loops), kept
// until the thread ends. A loop is driven by one thread at a time: its own thread while it has
// work, or a caller that submits work to it while it is idle and drives it through the wait
// for that work, so that a call needs no hand-off between threads, however many threads call
// at once.
//
// A loop's states (`EventLoop`'s fields under its mutex) and what moves it between them:
//
//   state          | who drives            | moves to, when
//   ---------------+-----------------------+---------------------------------------------------
//   idle           | nobody; the loop's    | driven by a caller: a caller waits, and it alone
//                  | thread is parked      |   has waited on the loop since its last wait there
//                  |                       | woken: a task or timer is posted
//   woken          | nobody yet; the loop's| driven by its thread: that thread wakes
//                  | thread is being woken | driven by a caller: as from idle
//   driven by a    | the caller, through   | idle: its condition holds and nothing is left
//   caller         | its wait              | handed over: its condition holds and transfers are
//                  |                       |   left, which the loop's thread carries on
//                  |                       | woken: its condition holds and only posted tasks or
//                  |                       |   timers are left
//                  |                       | handed over: after a turn, other callers wait too;
//                  |                       |   the caller then waits like them
//   handed over    | nobody yet            | driven by its thread: that thread wakes
//                  |                       | driven by a caller: as from idle
//   driven by its  | the loop's own thread | idle: a turn leaves no transfers, tasks or timers
//   thread         |                       |
//   any            |                       | stopping: the loop is destroyed; its thread returns
//
// The fields that make each state:
//
//   state          | fields
//   ---------------+---------------------------------------------------------------------------
//   idle           | `driving_` and `handed_over_` false; nothing in `posted_` or `timers_`
//   woken          | `driving_` and `handed_over_` false; a task in `posted_` or a timer in
//                  |   `timers_`, the loop's thread notified on `parked_`
//   driven by a    | `driving_`, set by the caller (`submit`), which clears `handed_over_`;
//   caller         |   `polling_` while it sleeps in its poll; `waiters_` counts the other
//                  |   callers waiting: not 0 after a turn, the caller hands over (`step_down`)
//   handed over    | `handed_over_`, `driving_` false (`step_down`, or `release` with transfers
//                  |   left); the loop's thread notified on `parked_`
//   driven by its  | `driving_`, set by the loop's thread (`run`), which clears `handed_over_`;
//   thread         |   `polling_` while it sleeps in its poll; `waiters_` counts the callers
//                  |   waiting
//   stopping       | `stopping_`, from any state
//
// Whoever drives turns the loop (posted tasks and due timers, the transfers, the deferred
// tasks) and sleeps in the multi handle's poll between turns; posting work wakes that poll.
// Callers that do not drive wait on their own condition variable, notified by the work they
// wait for, which runs on the loop; a caller whose condition already holds does not wait.
//
// Each thread keeps one record (`ThreadRecord`, in runtime.cpp): the loop it was given by each
// runtime it called, and its last wait. When the thread ends, each loop it held alone goes back
// to its runtime if that runtime still exists (a runtime may be destroyed while threads still
// hold its loops); in a child forked after a claim, the claims inherited from the parent are
// never given back.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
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

// What a thread keeps of the runtimes it calls: its claims on loops and its last wait.
struct ThreadRecord;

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

  // Any thread: run `task` on the loop soon, or once `delay` has passed.
  void post(Task task);
  void post_after(Clock::duration delay, Task task);

  // On the loop (its driving thread) only: start driving `easy`; `handler` is told when it
  // ends, unless the transfer is removed first (false: libcurl refused it). `remove_transfer`
  // stops a transfer and forgets its handler.
  bool add_transfer(CURL* easy, std::shared_ptr<TransferHandler> handler);
  void remove_transfer(CURL* easy);

  // On the loop only: run `task` once this turn of the loop has handled its transfers, so that
  // a waiter is woken once with all that the turn brought it.
  void defer(Task task) { deferred_.push_back(std::move(task)); }

  // What a waiter waits for: a check run with the waiter's mutex held. Refers to the callable
  // it is made from, which must outlive the wait (a lambda in the call's arguments does).
  class Condition {
   public:
    template <class Check>
    Condition(const Check& check)
        : check_(&check), run_([](const void* check) { return (*static_cast<const Check*>(check))(); }) {}
    bool operator()() const { return run_(check_); }

   private:
    const void* check_;
    bool (*run_)(const void*);
  };

  // Blocks the calling thread until `ready()` holds; `ready` is checked with `mutex` held and
  // re-checked whenever `changed` is notified. What makes `ready()` hold must run on the loop.
  // The calling thread drives the loop through the wait when the state table above lets it.
  void wait(std::mutex& mutex, std::condition_variable& changed, Condition ready) {
    wait_after(nullptr, mutex, changed, ready);
  }

  // Posts `task` (unless null) and waits as `wait` does, the task's work being what the wait
  // is for.
  void wait_after(Task task, std::mutex& mutex, std::condition_variable& changed, Condition ready);

 private:
  friend class Runtime;
  struct Timer {
    Clock::time_point due;
    std::uint64_t sequence;
    mutable Task task;
    bool operator>(const Timer& other) const {
      return due != other.due ? due > other.due : sequence > other.sequence;
    }
  };

  EventLoop(std::size_t index, CURLM* multi);
  // The loop's own thread: drives the loop while it has work and nobody else drives it.
  void run();
  // Queues `task` (unless null) for a caller about to wait. True when the loop was idle and the
  // caller, the only one to wait on it lately, now drives it, in which case no other thread is
  // woken; else the caller counts among the waiters until `left_wait`.
  bool submit(Task task);
  void left_wait();
  // A caller that drives the loop hands it to the loop's own thread once other callers wait
  // on it (true), and becomes a waiter itself.
  bool step_down();
  // The driving thread: one turn (posted tasks and due timers, the transfers, the deferred
  // tasks), then a sleep in the poll until there is more to do.
  void turn();
  void poll();
  // The driving thread stops driving; the loop's own thread takes over if work is left.
  void release();
  // Whether the loop's own thread may stop driving: nothing left to do, or the loop stops.
  bool out_of_work();
  // With `mutex_` held by `lock`, after work was queued: wakes the driving thread from its
  // poll, or the loop's own thread when nobody drives.
  void wake(std::unique_lock<std::mutex>& lock);
  void run_due_work();
  void finish_transfers();
  void run_deferred();
  // The time the loop may sleep in its poll, in milliseconds; from then on work posted to it
  // wakes it, until the poll has returned.
  int begin_poll();

  const std::size_t index_;
  CURLM* multi_;
  std::mutex mutex_;  // guards the fields up to `waits_`
  std::condition_variable parked_;  // the loop's own thread waits here while it does not drive
  std::vector<Task> posted_;
  std::priority_queue<Timer, std::vector<Timer>, std::greater<>> timers_;
  std::uint64_t next_sequence_ = 0;
  bool stopping_ = false;
  bool driving_ = false;   // a thread drives the loop
  bool handed_over_ = false;  // a caller stopped driving and left the loop to its thread
  bool polling_ = false;   // the driving thread sleeps in its poll and no one has woken it yet
  std::size_t waiters_ = 0;  // callers waiting while another thread drives
  std::uint64_t waits_ = 0;  // waits begun, by any caller
  // The driving thread's only:
  std::unordered_map<CURL*, std::shared_ptr<TransferHandler>> transfers_;
  std::vector<Task> deferred_;
  std::thread thread_;
};

class Runtime {
 public:
  // At most this many loops, one per calling thread; threads beyond share them.
  static constexpr std::size_t kMaxLoops = 64;

  // Builds the runtime and starts its first loop's thread; at most `loops` loops (0: the
  // default, kMaxLoops). On failure returns null and sets `error` to the reason.
  static std::unique_ptr<Runtime> create(std::string& error, std::size_t loops = 0);
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The loop that serves the calling thread: its own, made on its first call, or one it
  // shares once the runtime has made all its loops; a thread always gets the same one.
  EventLoop& loop_for_this_thread();

 private:
  // The indices of the loops no thread holds. Threads give theirs back as they end, maybe while
  // the runtime is destroyed: they refer to the list weakly and own it while they add to it.
  struct FreeLoops {
    std::mutex mutex;  // also guards the runtime's `loops_`, `loop_count_` and `next_shared_`
    std::vector<std::size_t> indices;
  };
  friend struct ThreadRecord;

  Runtime(std::uint64_t id, std::size_t max_loops);
  // A loop for a thread that has none: a free one, a new one, or (at the limit, or when a new
  // one cannot be built) one shared round the threads; its index, and whether the thread holds
  // it alone.
  std::pair<std::size_t, bool> claim_loop();
  // Adds a new loop with its thread started; false with `error` set when that fails.
  bool add_loop(std::string& error);

  const std::uint64_t id_;
  const std::size_t max_loops_;
  const std::shared_ptr<FreeLoops> free_ = std::make_shared<FreeLoops>();
  std::unique_ptr<EventLoop> loops_[kMaxLoops];  // set before `loop_count_` counts them
  std::size_t loop_count_ = 0;
  std::size_t next_shared_ = 0;
};

// A value handed from a loop's thread to one waiting caller.
template <class T>
class Promise {
 public:
  explicit Promise(EventLoop& loop) : loop_(loop) {}

  // Notifies with the lock held, so the waiter, which may destroy the promise as soon as it
  // has the value, cannot return before this call is done with it.
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_.emplace(std::move(value));
    ready_.notify_one();
  }

  // Posts `start`, whose work sets the value, and waits for the value.
  T take_after(EventLoop::Task start) {
    loop_.wait_after(std::move(start), mutex_, ready_, [this] { return value_.has_value(); });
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
