// A process-wide cell filled once by an initialiser.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "pyapi/errors.h"
#include "pyapi/python.h"

namespace bcc::pyapi {

// A filled cell is read with one atomic load. For an empty cell one caller runs the
// initialiser with the interpreter attached while every other caller waits detached
// from the interpreter, so the initialiser can never be blocked by a waiter; the
// waiters then use the stored value. An initialiser that throws stores nothing and
// its exception goes to the caller that ran it; the next caller tries again.
//
// Values live until the process ends: the cell never destroys what it holds, so a
// process-wide Python object or runtime is never torn down during interpreter or
// process shutdown.
template <class T>
class OnceCell {
 public:
  OnceCell() = default;
  OnceCell(const OnceCell&) = delete;
  OnceCell& operator=(const OnceCell&) = delete;
  ~OnceCell() {}

  // The stored value, or nullptr while the cell is empty.
  const T* get() const {
    return filled_.load(std::memory_order_acquire) ? std::addressof(storage_.value) : nullptr;
  }

  // Must be called with the interpreter attached; returns with it attached.
  template <class Init>
  const T& get_or_init(Init&& init) {
    if (const T* value = get()) return *value;
    if (!claim_initialiser()) return *get();
    try {
      T value = init();
      std::lock_guard lock(mutex_);
      ::new (std::addressof(storage_.value)) T(std::move(value));
      filled_.store(true, std::memory_order_release);
      initialiser_ = std::thread::id();
      changed_.notify_all();
    } catch (...) {
      std::lock_guard lock(mutex_);
      initialiser_ = std::thread::id();
      changed_.notify_all();
      throw;
    }
    return storage_.value;
  }

 private:
  // Waits detached until the cell is filled (false) or this thread may run the
  // initialiser (true); returns attached either way.
  bool claim_initialiser() {
    const std::thread::id self = std::this_thread::get_id();
    PyThreadState* thread_state = PyEval_SaveThread();
    std::unique_lock lock(mutex_);
    while (!filled_.load(std::memory_order_relaxed) && initialiser_ != std::thread::id()) {
      if (initialiser_ == self) {
        lock.unlock();
        PyEval_RestoreThread(thread_state);
        throw Panic("a once-cell initialiser asked for its own cell");
      }
      changed_.wait(lock);
    }
    const bool claimed = !filled_.load(std::memory_order_relaxed);
    if (claimed) initialiser_ = self;
    lock.unlock();
    PyEval_RestoreThread(thread_state);
    return claimed;
  }

  union Storage {
    Storage() {}
    ~Storage() {}
    T value;
  };

  std::atomic<bool> filled_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread::id initialiser_;
  Storage storage_;
};

}  // namespace bcc::pyapi
