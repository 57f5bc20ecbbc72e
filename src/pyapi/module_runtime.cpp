#include "pyapi/module_runtime.h"

#include <unistd.h>

#include <memory>
#include <string>

#include "pyapi/errors.h"

namespace bcc::pyapi {

ModuleRuntime::Built* ModuleRuntime::usable(pid_t process) const {
  Built* built = current_.load(std::memory_order_acquire);
  switch (policy_) {
    case ForkPolicy::kFreshRuntimeInChild:
      return built != nullptr && built->process == process ? built : nullptr;
  }
  return nullptr;
}

runtime::Runtime& ModuleRuntime::get() { return get(getpid()); }

runtime::Runtime& ModuleRuntime::get(pid_t process) {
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
  if (built == nullptr) raise(PyExc_RuntimeError, error.c_str());
  return *built->runtime;
}

}  // namespace bcc::pyapi
