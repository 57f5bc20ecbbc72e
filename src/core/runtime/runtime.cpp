#include "core/runtime/runtime.h"

#include <algorithm>
#include <climits>

#include <pthread.h>

namespace bcc::runtime {

bool init_curl() {
  static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ok;
}

std::unique_ptr<Runtime> Runtime::create(BlockingRegion* region, std::string& error) {
  if (!init_curl()) {
    error = "libcurl could not be initialised";
    return nullptr;
  }
  CURLM* multi = curl_multi_init();
  if (!multi) {
    error = "libcurl could not create a multi handle";
    return nullptr;
  }
  std::unique_ptr<Runtime> runtime(new Runtime(multi, region));
  try {
    runtime->thread_ = std::thread([raw = runtime.get()] { raw->run(); });
  } catch (const std::system_error& failure) {
    error = failure.what();
    return nullptr;
  }
  return runtime;
}

Runtime::Runtime(CURLM* multi, BlockingRegion* region) : multi_(multi), blocking_region_(region) {}

Runtime::~Runtime() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  curl_multi_wakeup(multi_);
  if (thread_.joinable()) thread_.join();
  for (auto& [easy, handler] : transfers_) curl_multi_remove_handle(multi_, easy);
  transfers_.clear();
  curl_multi_cleanup(multi_);
}

void Runtime::post(Task task) {
  {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(task));
  }
  curl_multi_wakeup(multi_);
}

void Runtime::post_after(Clock::duration delay, Task task) {
  {
    std::lock_guard lock(mutex_);
    timers_.push(Timer{Clock::now() + delay, next_sequence_++, std::move(task)});
  }
  curl_multi_wakeup(multi_);
}

void Runtime::add_transfer(CURL* easy, std::shared_ptr<TransferHandler> handler) {
  transfers_.emplace(easy, std::move(handler));
  curl_multi_add_handle(multi_, easy);
}

void Runtime::remove_transfer(CURL* easy) {
  if (transfers_.erase(easy)) curl_multi_remove_handle(multi_, easy);
}

void Runtime::run() {
  pthread_setname_np(pthread_self(), "bcc-runtime-io");
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    run_due_work();
    int running = 0;
    curl_multi_perform(multi_, &running);
    finish_transfers();
    curl_multi_poll(multi_, nullptr, 0, poll_timeout_ms(), nullptr);
  }
}

void Runtime::run_due_work() {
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

void Runtime::finish_transfers() {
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

int Runtime::poll_timeout_ms() {
  long curl_timeout = -1;
  curl_multi_timeout(multi_, &curl_timeout);
  long timeout = curl_timeout < 0 ? 1000 : curl_timeout;
  std::lock_guard lock(mutex_);
  if (!posted_.empty()) return 0;
  if (!timers_.empty()) {
    const auto until = std::chrono::ceil<std::chrono::milliseconds>(timers_.top().due - Clock::now());
    timeout = std::min<long>(timeout, std::max<long>(0, until.count()));
  }
  return static_cast<int>(std::min<long>(timeout, INT_MAX));
}

}  // namespace bcc::runtime
