// The runtime's loops, named by the states and transitions of the table in runtime.h, and the
// claims threads hold on them.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/runtime/runtime.h"

namespace bcc::runtime {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<Runtime> make_runtime(std::size_t loops) {
  std::string error;
  auto runtime = Runtime::create(error, loops);
  EXPECT_TRUE(runtime) << error;
  return runtime;
}

// Something one thread awaits and another makes happen, and the thread that made it happen.
class Signal {
 public:
  void raise() {
    std::lock_guard lock(mutex_);
    by_ = std::this_thread::get_id();
    changed_.notify_all();
  }
  std::thread::id await() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return by_ != std::thread::id(); });
    return by_;
  }
  // Waits on `loop`, as a call does, until the signal is raised.
  std::thread::id await_on(EventLoop& loop, EventLoop::Task task = nullptr) {
    loop.wait_after(std::move(task), mutex_, changed_, [&] { return by_ != std::thread::id(); });
    std::lock_guard lock(mutex_);
    return by_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread::id by_;
};

// A call on `loop` whose work is done at once; the thread that did it.
std::thread::id call(EventLoop& loop) {
  Signal done;
  return done.await_on(loop, [&] { done.raise(); });
}

// A wait on `loop` that another thread ends once the wait has begun, without the loop: the
// calling thread is then the only one to have waited on the idle loop since its last wait.
void wait_once_without_the_loop(EventLoop& loop) {
  std::mutex mutex;
  std::condition_variable changed;
  bool begun = false;
  bool ended = false;
  std::thread other([&] {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return begun; });
    ended = true;
    changed.notify_all();
  });
  loop.wait(mutex, changed, [&] {
    begun = true;
    changed.notify_all();
    return ended;
  });
  other.join();
}

std::thread::id here() { return std::this_thread::get_id(); }

// idle -> woken -> driven by its thread: posted work, and a thread's first wait on a loop.
TEST(EventLoopStates, IdleLoopWokenByPostedWorkIsDrivenByItsThread) {
  auto runtime = make_runtime(1);
  EventLoop& loop = runtime->loop_for_this_thread();
  Signal posted;
  loop.post([&] { posted.raise(); });
  const std::thread::id loop_thread = posted.await();
  EXPECT_NE(loop_thread, here());
  Signal timer;
  loop.post_after(0ms, [&] { timer.raise(); });
  EXPECT_EQ(timer.await(), loop_thread);
  EXPECT_EQ(call(loop), loop_thread);  // this thread's first wait on the loop
}

// idle -> driven by a caller -> idle: a thread that alone waited on the loop since its last
// wait there drives it through its next waits.
TEST(EventLoopStates, IdleLoopIsDrivenByTheCallerThatAloneWaitedThereLast) {
  auto runtime = make_runtime(1);
  EventLoop& loop = runtime->loop_for_this_thread();
  wait_once_without_the_loop(loop);
  EXPECT_EQ(call(loop), here());
  EXPECT_EQ(call(loop), here());  // nothing was left: the loop was idle again
}

// driven by a caller -> woken -> driven by its thread: the work a caller's wait leaves behind
// is carried on by the loop's thread once the caller has its result.
TEST(EventLoopStates, WorkLeftByADrivingCallerIsCarriedOnByTheLoopsThread) {
  auto runtime = make_runtime(1);
  EventLoop& loop = runtime->loop_for_this_thread();
  wait_once_without_the_loop(loop);
  Signal left_task;
  Signal left_timer;
  Signal result;
  EXPECT_EQ(result.await_on(loop,
                            [&] {
                              loop.post([&] { left_task.raise(); });
                              loop.post_after(1ms, [&] { left_timer.raise(); });
                              result.raise();
                            }),
            here());
  const std::thread::id loop_thread = left_task.await();
  EXPECT_NE(loop_thread, here());
  EXPECT_EQ(left_timer.await(), loop_thread);
}

// driven by a caller -> handed over -> driven by its thread: once another caller waits too,
// the driving caller hands the loop to the loop's thread after its turn and waits like the
// others, and the loop's thread serves them both.
TEST(EventLoopStates, DrivingCallerHandsOverWhenAnotherCallerWaits) {
  auto runtime = make_runtime(1);
  EventLoop& loop = runtime->loop_for_this_thread();
  Signal driving;           // the first caller drives
  Signal second_task_ran;   // the second caller's task ran, on whichever thread drove then
  Signal first_result;      // both are served by a task posted after that
  Signal second_result;
  std::thread::id first_caller;
  std::thread first([&] {
    first_caller = here();
    wait_once_without_the_loop(loop);
    first_result.await_on(loop, [&] { driving.raise(); });
  });
  // The first caller waits for a result no task it ran gives: it turns the loop and sleeps in
  // its poll. The second caller's task wakes it; after that turn it finds a caller waiting.
  EXPECT_EQ(driving.await(), first_caller);
  std::thread::id second_caller;
  std::thread second([&] {
    second_caller = here();
    second_result.await_on(loop, [&] { second_task_ran.raise(); });
  });
  second_task_ran.await();
  // The first caller's turn that ran the second caller's task ends in the hand-over: what is
  // posted now is the loop's thread's to run.
  std::thread::id served_by;
  loop.post([&] {
    served_by = here();
    first_result.raise();
    second_result.raise();
  });
  first.join();
  second.join();
  EXPECT_EQ(first_result.await(), served_by);
  EXPECT_NE(served_by, first_caller);
  EXPECT_NE(served_by, second_caller);
  EXPECT_NE(served_by, here());
}

// driven by a caller, again: a caller whose last wait left work to the loop's thread, and
// which waits again for that work (the rest of a reply, say) before that thread has taken it,
// drives the loop through that wait too. Whether the loop's thread took the work first is a
// race, so the case is tried until the caller wins it.
TEST(EventLoopStates, LoneCallerDrivesTheLoopForWhatItsLastWaitLeft) {
  auto runtime = make_runtime(1);
  EventLoop& loop = runtime->loop_for_this_thread();
  std::thread::id left_work_ran_on;
  for (int attempt = 0; attempt < 1000 && left_work_ran_on != here(); ++attempt) {
    wait_once_without_the_loop(loop);
    Signal left_work;
    Signal started;
    started.await_on(loop, [&] {
      loop.post_after(1ms, [&] { left_work.raise(); });
      started.raise();
    });
    left_work_ran_on = left_work.await_on(loop);
  }
  EXPECT_EQ(left_work_ran_on, here());
}

// Every state under load: many threads waiting on one loop, their work done at once or on a
// timer, each wait ends with its own result.
TEST(EventLoopStates, ManyCallersOnOneLoopAllGetTheirResults) {
  auto runtime = make_runtime(1);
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

// A thread that claims a loop and holds it until told to end.
class ClaimHolder {
 public:
  explicit ClaimHolder(Runtime& runtime)
      : thread_([this, &runtime] {
          std::unique_lock lock(mutex_);
          held_ = &runtime.loop_for_this_thread();
          changed_.notify_all();
          changed_.wait(lock, [&] { return ending_; });
        }) {}
  ~ClaimHolder() { end(); }
  const EventLoop* held() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return held_ != nullptr; });
    return held_;
  }
  void end() {
    {
      std::lock_guard lock(mutex_);
      ending_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  const EventLoop* held_ = nullptr;
  bool ending_ = false;
  std::thread thread_;
};

const EventLoop* loop_of_a_new_thread(Runtime& runtime) {
  const EventLoop* loop = nullptr;
  std::thread([&] { loop = &runtime.loop_for_this_thread(); }).join();
  return loop;
}

// Threads calling at once get loops of their own until the limit, then share them; a thread
// always gets the same loop.
TEST(RuntimeClaims, EachThreadHasALoopOfItsOwnUpToTheLimitThenShares) {
  auto runtime = make_runtime(2);
  const EventLoop* mine = &runtime->loop_for_this_thread();
  EXPECT_EQ(&runtime->loop_for_this_thread(), mine);
  ClaimHolder holder(*runtime);
  EXPECT_NE(holder.held(), mine);
  const EventLoop* shared = loop_of_a_new_thread(*runtime);
  EXPECT_TRUE(shared == mine || shared == holder.held());
}

// A loop a thread held alone is given back when the thread ends, and goes to a later thread.
TEST(RuntimeClaims, GivenBackAtThreadExit) {
  auto runtime = make_runtime(2);
  runtime->loop_for_this_thread();
  ClaimHolder holder(*runtime);
  const EventLoop* held = holder.held();
  holder.end();
  EXPECT_EQ(loop_of_a_new_thread(*runtime), held);
  EXPECT_EQ(loop_of_a_new_thread(*runtime), held);
}

// A runtime destroyed while threads hold its loops: the threads end after it, or while it is
// destroyed, and give back nothing; a thread that held a loop of it is served by a new one.
TEST(RuntimeClaims, RuntimeDestroyedWhileThreadsStillHoldClaims) {
  auto runtime = make_runtime(4);
  runtime->loop_for_this_thread();
  std::vector<std::unique_ptr<ClaimHolder>> holders;
  for (int i = 0; i < 6; ++i) holders.push_back(std::make_unique<ClaimHolder>(*runtime));
  for (auto& holder : holders) holder->held();
  std::thread ending_while_destroyed([&] { holders.resize(3); });
  runtime.reset();
  ending_while_destroyed.join();
  holders.clear();
  auto next = make_runtime(1);
  wait_once_without_the_loop(next->loop_for_this_thread());
  EXPECT_EQ(call(next->loop_for_this_thread()), here());
}

// A child forked while this thread holds a loop builds a runtime of its own and calls on it;
// when the child's thread ends, the claim it inherited from the parent is not given back (the
// parent's lock on its free loops may have been held at the fork).
TEST(RuntimeClaims, ForkedChildCallsOnARuntimeOfItsOwn) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer ends a child forked from threads once the child starts one";
#elif defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's allocator keeps no lock across a fork: a child forked while a loop "
                  "thread allocates can wait forever on the lock that thread held";
#endif
  auto parent_runtime = make_runtime(2);
  EventLoop& parent_loop = parent_runtime->loop_for_this_thread();
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    bool served;
    {
      std::string error;
      auto own = Runtime::create(error, 1);
      served = own && &own->loop_for_this_thread() != &parent_loop && call(own->loop_for_this_thread()) != here();
    }
    std::exit(served ? 0 : 1);  // runs this thread's record's end, with the parent's claims
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(call(parent_loop), std::thread::id());  // the parent's loops serve on
}

}  // namespace
}  // namespace bcc::runtime
