#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/runtime/runtime.h"

namespace bcc::runtime {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<Runtime> one_loop() {
  std::string error;
  auto runtime = Runtime::create(error, 1);
  EXPECT_TRUE(runtime) << error;
  return runtime;
}

// A thread that alone uses a loop runs its work itself once it has waited there before; work
// its wait leaves behind (a timer) is carried on by the loop's own thread.
TEST(Runtime, LoneCallerDrivesTheLoopAndHandsOverWhatIsLeft) {
  auto runtime = one_loop();
  EventLoop& loop = runtime->loop_for_this_thread();
  const auto call = [&](int value) {
    std::thread::id ran_on;
    Promise<int> result(loop);
    EXPECT_EQ(result.take_after([&] {
      ran_on = std::this_thread::get_id();
      result.set(value);
    }),
              value);
    return ran_on;
  };
  // The loop's own thread serves the first call and may still be busy with it a moment later.
  int call_here = 0;
  while (call(call_here) != std::this_thread::get_id() && call_here < 1000) {
    ++call_here;
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_LT(call_here, 1000);
  EXPECT_EQ(call(-1), std::this_thread::get_id());  // once driven here, the loop stays free for the next call

  std::mutex mutex;
  std::condition_variable fired;
  bool done = false;
  Promise<int> result(loop);
  result.take_after([&] {
    loop.post_after(20ms, [&] {
      std::lock_guard lock(mutex);
      done = true;
      fired.notify_all();
    });
    result.set(0);
  });
  std::unique_lock lock(mutex);
  EXPECT_TRUE(fired.wait_for(lock, 10s, [&] { return done; }));
}

// A lone caller that waits again for what its last wait left running (the rest of a reply,
// say) drives the loop through that wait too, rather than waiting for the loop's own thread.
TEST(Runtime, LoneCallerDrivesTheLoopForWhatItsLastWaitLeftRunning) {
  auto runtime = one_loop();
  EventLoop& loop = runtime->loop_for_this_thread();
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<std::thread::id> ran_on;
  // The loop's own thread serves the first call and may still be busy with it a moment later;
  // woken for what a call left, it may also take that before this thread waits.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::this_thread::sleep_for(1ms);
    Promise<int> started(loop);
    started.take_after([&] {
      loop.post_after(2ms, [&] {
        std::lock_guard lock(mutex);
        ran_on = std::this_thread::get_id();
        changed.notify_all();
      });
      started.set(0);
    });
    loop.wait(mutex, changed, [&] { return ran_on.has_value(); });
    std::lock_guard lock(mutex);
    if (*ran_on == std::this_thread::get_id()) break;
    ran_on.reset();
  }
  std::lock_guard lock(mutex);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

// Many threads waiting on one loop, their work done at once or on a timer: every wait ends
// with its own result.
TEST(Runtime, ManyCallersOnOneLoopAllGetTheirResults) {
  auto runtime = one_loop();
  std::atomic<long> total{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      EventLoop& loop = runtime->loop_for_this_thread();
      for (int i = 0; i < 200; ++i) {
        auto result = std::make_shared<Promise<int>>(loop);
        const int value = t * 1000 + i;
        total += result->take_after([&loop, result, value] {
          if (value % 3 == 0) return loop.post_after(100us, [result, value] { result->set(value); });
          result->set(value);
        });
      }
    });
  }
  for (auto& thread : threads) thread.join();
  long expected = 0;
  for (int t = 0; t < 8; ++t)
    for (int i = 0; i < 200; ++i) expected += t * 1000 + i;
  EXPECT_EQ(total.load(), expected);
}

// Threads calling at once get loops of their own until the limit, then share them; a thread's
// own loop goes to a later thread once it has ended.
TEST(Runtime, EveryCallingThreadHasALoopOfItsOwnUpToTheLimit) {
  std::string error;
  auto runtime = Runtime::create(error, 2);
  ASSERT_TRUE(runtime) << error;
  const auto loop_of_new_thread = [&] {
    const EventLoop* loop = nullptr;
    std::thread([&] { loop = &runtime->loop_for_this_thread(); }).join();
    return loop;
  };
  const EventLoop* mine = &runtime->loop_for_this_thread();
  EXPECT_EQ(&runtime->loop_for_this_thread(), mine);

  std::mutex mutex;
  std::condition_variable changed;
  const EventLoop* held = nullptr;
  bool release = false;
  std::thread holder([&] {
    std::unique_lock lock(mutex);
    held = &runtime->loop_for_this_thread();
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
  });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return held != nullptr; });
  }
  EXPECT_NE(held, mine);
  const EventLoop* shared = loop_of_new_thread();  // past the limit
  EXPECT_TRUE(shared == mine || shared == held);
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  holder.join();
  EXPECT_EQ(loop_of_new_thread(), held);
}

}  // namespace
}  // namespace bcc::runtime
