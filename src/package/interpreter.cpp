/*
 * Keeps in one process-wide atomic the ID of the first interpreter that claims the library. A
 * compare-exchange from -1 sets it once, a repeated claim by that interpreter passes, and a claim
 * by any other raises ImportError.
 */
#include "package/interpreter.h"

#include <atomic>
#include <cstdint>

#include "pyapi/errors.h"

namespace bcc::package {
namespace {

constexpr std::int64_t kUnclaimed = -1;
std::atomic<std::int64_t> owner{kUnclaimed};

}  // namespace

void claim_interpreter() {
  const std::int64_t current = PyInterpreterState_GetID(PyInterpreterState_Get());
  if (current == -1) pyapi::throw_python_error();
  std::int64_t expected = kUnclaimed;
  if (owner.compare_exchange_strong(expected, current) || expected == current) return;
  pyapi::raise(PyExc_ImportError,
               "bramblecrest_client_py and its submodules do not support sub-interpreters: "
               "they are already in use by another interpreter of this process");
}

}  // namespace bcc::package
