// Running native work with the thread detached from the interpreter.
#pragma once

#include "pyapi/python.h"

namespace bcc::pyapi {

// Runs `work` with the interpreter lock released and takes the lock back before it
// returns or unwinds, so other Python threads run meanwhile. `work` must not touch
// any Python object. Called attached.
template <class Work>
decltype(auto) run_detached(Work&& work) {
  struct Reattach {
    PyThreadState* thread_state;
    ~Reattach() { PyEval_RestoreThread(thread_state); }
  } reattach{PyEval_SaveThread()};
  return work();
}

}  // namespace bcc::pyapi
