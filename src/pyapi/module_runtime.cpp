#include "pyapi/module_runtime.h"

#include <pthread.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "pyapi/errors.h"

namespace bcc::pyapi {

namespace {

// The process id `current_process` read, or 0 before it is read and in a child after a fork.
std::atomic<pid_t> known_process{0};

void forget_process() { known_process.store(0, std::memory_order_relaxed); }

}  // namespace

pid_t current_process() {
  const pid_t known = known_process.load(std::memory_order_relaxed);
  if (known != 0) return known;
  // Without the handler that forgets it in a child, the id is read on every call.
  static const bool forgotten_in_child = pthread_atfork(nullptr, nullptr, &forget_process) == 0;
  const pid_t process = getpid();
  if (forgotten_in_child) known_process.store(process, std::memory_order_relaxed);
  return process;
}

ModuleRuntime::Built* ModuleRuntime::usable(pid_t process) const {
  Built* built = current_.load(std::memory_order_acquire);
  switch (policy_) {
    case ForkPolicy::kFreshRuntimeInChild:
      return built != nullptr && built->process == process ? built : nullptr;
    case ForkPolicy::kRefuseInChild:
      return built;  // only ever reached in the process that recorded its id
  }
  return nullptr;
}

void ModuleRuntime::check_process(pid_t process) {
  if (policy_ != ForkPolicy::kRefuseInChild) return;
  // Read first, so that the calls after the first write nothing shared; the first call records
  // its id by an exchange, so that racing first calls agree on one.
  pid_t first = first_process_.load(std::memory_order_acquire);
  if (first == 0 && first_process_.compare_exchange_strong(first, process, std::memory_order_acq_rel)) first = process;
  if (first == process) return;
  throw Panic("Forked process detected - current PID is " + std::to_string(process) +
              " but the async runtime was created by " + std::to_string(first) +
              ". The async runtime does not support forked processes. If you are seeing this message while "
              "using Python multithreading make sure to use the `spawn` or `forkserver` mode.");
}

runtime::Runtime& ModuleRuntime::get() { return get(current_process()); }

runtime::Runtime& ModuleRuntime::get(pid_t process) {
  check_process(process);
  if (Built* built = usable(process)) return *built->runtime;
  std::string error;
  Built* built = run_detached([&]() -> Built* {
    std::lock_guard lock(building_);
    if (Built* stored = usable(process)) return stored;
    std::unique_ptr<runtime::Runtime> fresh = runtime::Runtime::create(error);
    if (!fresh) return nullptr;
    auto* made = new Built{process, fresh.release()};  // never freed: see Built
    current_.store(made, std::memory_order_release);
    return made;
  });
  if (built == nullptr) {
    if (build_failure_ == BuildFailure::kRuntimeError) raise(PyExc_RuntimeError, error);
    raise(PyExc_ValueError, "Failed to create the async runtime: " + error);
  }
  return *built->runtime;
}

}  // namespace bcc::pyapi
