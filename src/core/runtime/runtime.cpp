#include "core/runtime/runtime.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <utility>

#include <pthread.h>
#include <unistd.h>

namespace bcc::runtime {

bool init_curl() {
  static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ok;
}

struct ThreadRecord {
  // The loop the thread was given by one runtime.
  struct Claim {
    std::uint64_t runtime;
    std::size_t loop;
    bool alone;  // no other thread was given this loop while the thread holds it
    pid_t process;  // the process that made the claim
    std::weak_ptr<Runtime::FreeLoops> free;
  };
  // The loop the thread last waited on, and the loop's count of waits when it began that wait.
  struct Wait {
    const EventLoop* loop = nullptr;
    std::uint64_t count = 0;
    bool operator==(const Wait&) const = default;
  };

  // The thread ends: each loop it held alone goes back to its runtime's free loops, while the
  // runtime's list of them exists. In a child forked after a claim the claim is the parent's,
  // and the list's lock may have been held by another thread of the parent at the fork: it is
  // left alone.
  ~ThreadRecord() {
    const pid_t process = getpid();
    for (const Claim& claim : claims) {
      if (!claim.alone || claim.process != process) continue;
      if (auto free = claim.free.lock()) {
        std::lock_guard lock(free->mutex);
        free->indices.push_back(claim.loop);
      }
    }
  }

  const Claim* find(std::uint64_t runtime) const {
    for (const Claim& claim : claims)
      if (claim.runtime == runtime) return &claim;
    return nullptr;
  }

  std::vector<Claim> claims;
  Wait last_wait;
};

namespace {

ThreadRecord& this_thread() {
  thread_local ThreadRecord record;
  return record;
}

}  // namespace

std::unique_ptr<Runtime> Runtime::create(std::string& error, std::size_t loops) {
  if (!init_curl()) {
    error = "libcurl could not be initialised";
    return nullptr;
  }
  static std::atomic<std::uint64_t> next_id{0};
  const std::size_t max_loops = loops == 0 ? kMaxLoops : std::min(loops, kMaxLoops);
  std::unique_ptr<Runtime> runtime(new Runtime(next_id.fetch_add(1, std::memory_order_relaxed), max_loops));
  // The first loop is built at once, so that a runtime that cannot work fails here.
  std::lock_guard lock(runtime->free_->mutex);
  if (!runtime->add_loop(error)) return nullptr;
  runtime->free_->indices.push_back(0);
  return runtime;
}

Runtime::Runtime(std::uint64_t id, std::size_t max_loops) : id_(id), max_loops_(max_loops) {}

bool Runtime::add_loop(std::string& error) {
  CURLM* multi = curl_multi_init();
  if (!multi) {
    error = "libcurl could not create a multi handle";
    return false;
  }
  std::unique_ptr<EventLoop> loop(new EventLoop(loop_count_, multi));
  // Older libcurl makes a multi handle even when it cannot open the channel that wakes its
  // poll (out of file descriptors); a loop without it would notice posted work only on
  // timeouts.
  if (curl_multi_wakeup(multi) != CURLM_OK) {
    error = "libcurl could not open the wake-up channel of a multi handle";
    return false;
  }
  try {
    loop->thread_ = std::thread([raw = loop.get()] { raw->run(); });
  } catch (const std::system_error& failure) {
    error = failure.what();
    return false;
  }
  loops_[loop_count_++] = std::move(loop);
  return true;
}

std::pair<std::size_t, bool> Runtime::claim_loop() {
  std::lock_guard lock(free_->mutex);
  if (!free_->indices.empty()) {
    const std::size_t index = free_->indices.back();
    free_->indices.pop_back();
    return {index, true};
  }
  std::string error;
  if (loop_count_ < max_loops_ && add_loop(error)) return {loop_count_ - 1, true};
  return {next_shared_++ % loop_count_, false};
}

EventLoop& Runtime::loop_for_this_thread() {
  ThreadRecord& record = this_thread();
  const ThreadRecord::Claim* claim = record.find(id_);
  if (!claim) {
    const auto [index, alone] = claim_loop();
    claim = &record.claims.emplace_back(ThreadRecord::Claim{id_, index, alone, getpid(), free_});
  }
  return *loops_[claim->loop];
}

EventLoop::EventLoop(std::size_t index, CURLM* multi) : index_(index), multi_(multi) {}

EventLoop::~EventLoop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  parked_.notify_all();
  curl_multi_wakeup(multi_);
  if (thread_.joinable()) thread_.join();
  for (auto& [easy, handler] : transfers_) curl_multi_remove_handle(multi_, easy);
  transfers_.clear();
  curl_multi_cleanup(multi_);
}

void EventLoop::post(Task task) {
  std::unique_lock lock(mutex_);
  posted_.push_back(std::move(task));
  wake(lock);
}

void EventLoop::post_after(Clock::duration delay, Task task) {
  std::unique_lock lock(mutex_);
  timers_.push(Timer{Clock::now() + delay, next_sequence_++, std::move(task)});
  wake(lock);
}

void EventLoop::wake(std::unique_lock<std::mutex>& lock) {
  const bool sleeps_in_poll = std::exchange(polling_, false);
  const bool undriven = !driving_;
  lock.unlock();
  if (sleeps_in_poll) curl_multi_wakeup(multi_);
  if (undriven) parked_.notify_one();
}

bool EventLoop::add_transfer(CURL* easy, std::shared_ptr<TransferHandler> handler) {
  if (curl_multi_add_handle(multi_, easy) != CURLM_OK) return false;
  transfers_.emplace(easy, std::move(handler));
  return true;
}

void EventLoop::remove_transfer(CURL* easy) {
  if (transfers_.erase(easy)) curl_multi_remove_handle(multi_, easy);
}

void EventLoop::run() {
  pthread_setname_np(pthread_self(), ("bcc-io-" + std::to_string(index_)).c_str());
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      parked_.wait(lock, [this] {
        return stopping_ || (!driving_ && (handed_over_ || !posted_.empty() || !timers_.empty()));
      });
      if (stopping_) return;
      driving_ = true;
      handed_over_ = false;
    }
    for (;;) {
      turn();
      if (out_of_work()) break;
      poll();
    }
    release();
  }
}

// The waiting protocol: the rows of the state table in runtime.h that a caller takes part in.
void EventLoop::wait_after(Task task, std::mutex& mutex, std::condition_variable& changed, Condition ready) {
  if (!task) {
    std::lock_guard lock(mutex);
    if (ready()) return;
  }
  if (submit(std::move(task))) {
    // Driven by this caller: a turn at a time until its condition holds, unless other callers
    // come to wait, in which case it hands the loop over and waits like them.
    for (;;) {
      turn();
      {
        std::lock_guard lock(mutex);
        if (ready()) return release();
      }
      if (step_down()) break;
      poll();
    }
  }
  std::unique_lock lock(mutex);
  changed.wait(lock, ready);
  lock.unlock();
  left_wait();
}

bool EventLoop::submit(Task task) {
  ThreadRecord::Wait& last_wait = this_thread().last_wait;
  std::unique_lock lock(mutex_);
  const bool posting = task != nullptr;
  if (posting) posted_.push_back(std::move(task));
  // A thread that alone has waited on the loop since its last wait drives the idle loop itself
  // through this wait, for the work it brings or for what its last wait left running (the rest
  // of a reply, say), taking over what that wait handed to the loop's own thread; among
  // several, the loop's own thread serves them all.
  const bool alone = last_wait == ThreadRecord::Wait{this, waits_};
  last_wait = {this, ++waits_};
  if (alone && !driving_ && !stopping_) {
    driving_ = true;
    handed_over_ = false;
    return true;
  }
  ++waiters_;
  if (posting) wake(lock);
  return false;
}

void EventLoop::left_wait() {
  std::lock_guard lock(mutex_);
  --waiters_;
}

bool EventLoop::step_down() {
  {
    std::lock_guard lock(mutex_);
    if (waiters_ == 0) return false;
    driving_ = false;
    handed_over_ = true;
    ++waiters_;
  }
  parked_.notify_one();
  return true;
}

void EventLoop::release() {
  const bool transfers_left = !transfers_.empty() || !deferred_.empty();
  bool work_left;
  {
    std::lock_guard lock(mutex_);
    driving_ = false;
    handed_over_ = handed_over_ || transfers_left;
    work_left = transfers_left || !posted_.empty() || !timers_.empty();
  }
  if (work_left) parked_.notify_one();
}

void EventLoop::turn() {
  run_due_work();
  int running = 0;
  curl_multi_perform(multi_, &running);
  finish_transfers();
  run_deferred();
}

void EventLoop::poll() {
  curl_multi_poll(multi_, nullptr, 0, begin_poll(), nullptr);
  std::lock_guard lock(mutex_);
  polling_ = false;
}

bool EventLoop::out_of_work() {
  if (!transfers_.empty() || !deferred_.empty()) return false;
  std::lock_guard lock(mutex_);
  return stopping_ || (posted_.empty() && timers_.empty());
}

void EventLoop::run_due_work() {
  std::vector<Task> tasks;
  {
    std::lock_guard lock(mutex_);
    tasks.swap(posted_);
    const auto now = Clock::now();
    while (!timers_.empty() && timers_.top().due <= now) {
      tasks.push_back(std::move(timers_.top().task));
      timers_.pop();
    }
  }
  for (auto& task : tasks) task();
}

void EventLoop::finish_transfers() {
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
    if (message->msg != CURLMSG_DONE) continue;
    CURL* easy = message->easy_handle;
    const CURLcode result = message->data.result;
    auto found = transfers_.find(easy);
    if (found == transfers_.end()) continue;
    auto handler = std::move(found->second);
    transfers_.erase(found);
    curl_multi_remove_handle(multi_, easy);
    handler->transfer_done(result);
  }
}

void EventLoop::run_deferred() {
  while (!deferred_.empty()) {
    std::vector<Task> tasks;
    tasks.swap(deferred_);
    for (auto& task : tasks) task();
  }
}

int EventLoop::begin_poll() {
  long curl_timeout = -1;
  curl_multi_timeout(multi_, &curl_timeout);
  long timeout = curl_timeout < 0 ? 1000 : curl_timeout;
  std::lock_guard lock(mutex_);
  if (!posted_.empty()) return 0;
  polling_ = true;
  if (!timers_.empty()) {
    const auto until = std::chrono::ceil<std::chrono::milliseconds>(timers_.top().due - Clock::now());
    timeout = std::min<long>(timeout, std::max<long>(0, until.count()));
  }
  return static_cast<int>(std::min<long>(timeout, INT_MAX));
}

}  // namespace bcc::runtime
