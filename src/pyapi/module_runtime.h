// The runtime a Python module's network calls run on, and the bridge that runs one call on
// it with the interpreter lock released.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <utility>

#include "core/runtime/runtime.h"
#include "pyapi/detach.h"

namespace bcc::pyapi {

// What a forked child does about the runtime its parent built, whose I/O thread exists only
// in the parent.
enum class ForkPolicy {
  // The child's first call builds a runtime of its own; the inherited one is left alone.
  kFreshRuntimeInChild,
  // The first call of the process records its process id before it builds the runtime; a
  // call in a process of another id (a child forked after that first call) panics with a
  // text naming both ids, before anything is sent. A child forked before any call records
  // its own id and works.
  kRefuseInChild,
};

// How a runtime that cannot be built is raised: RuntimeError with the builder's text, or
// ValueError "Failed to create the async runtime: " and that text.
enum class BuildFailure { kRuntimeError, kValueError };

// The id of the calling process without a system call: read once, and read again by the first
// call in a child after a fork.
pid_t current_process();

// A module's process-wide runtime cell, built by the first call that needs it.
class ModuleRuntime {
 public:
  constexpr explicit ModuleRuntime(ForkPolicy policy, BuildFailure build_failure = BuildFailure::kRuntimeError)
      : policy_(policy), build_failure_(build_failure) {}
  ModuleRuntime(const ModuleRuntime&) = delete;
  ModuleRuntime& operator=(const ModuleRuntime&) = delete;

  // The runtime of this process, after the fork check of the policy. The first call builds
  // it, detached from the interpreter so that other threads run Python code while it waits
  // for or does the build; the exception of `BuildFailure` when that fails, and the next
  // call tries again.
  runtime::Runtime& get();
  // The same, for a caller that has read the process id (`current_process`) already.
  runtime::Runtime& get(pid_t process);

 private:
  // A runtime and the process that built it; it lives until the process ends.
  struct Built {
    pid_t process;
    runtime::Runtime* runtime;
  };
  Built* usable(pid_t process) const;
  void check_process(pid_t process);

  ForkPolicy policy_;
  BuildFailure build_failure_;
  std::atomic<pid_t> first_process_{0};  // kRefuseInChild: the process of the first call
  std::atomic<Built*> current_{nullptr};
  std::mutex building_;
};

// Runs `call(runtime)` on `runtime`, got from a module's cell, with the interpreter lock
// released and returns its value: an `Expected` whose error `raise_error` turns into the Python
// exception (it must throw, `PythonError` by the `raise` helpers).
template <class Call, class RaiseError>
auto run_call(runtime::Runtime& runtime, Call&& call, RaiseError&& raise_error) {
  auto outcome = run_detached([&] { return call(runtime); });
  if (!outcome) raise_error(outcome.error());
  return std::move(*outcome);
}
// The same on the module's runtime.
template <class Call, class RaiseError>
auto run_call(ModuleRuntime& module_runtime, Call&& call, RaiseError&& raise_error) {
  return run_call(module_runtime.get(), call, raise_error);
}

}  // namespace bcc::pyapi
