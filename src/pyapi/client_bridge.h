// What the client classes of the file-service and control-plane modules stand on: an object
// holds an immutable handle that all calls through it share, a call works on the handle and the
// module's runtime of the calling process, runs with the interpreter lock released, raises its
// failure as the module's exception, and hands its reply to Python as the reply record's class
// makes it. The catalog's module takes only `reply_object` from here.
//
// A module gives its rules as a type `Rules`:
//   static ModuleRuntime& runtime();                     its runtime cell, with its fork policy
//   static Handle in_new_process(const Handle& handle);  the handle on a new HTTP client, for a
//                                                        call in another process than the one
//                                                        that made the object (raises the
//                                                        module's exception when none is built)
//   static void raise(const Error& error);               the failure as the module's exception
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "core/runtime/runtime.h"
#include "pyapi/errors.h"
#include "pyapi/instance.h"
#include "pyapi/module_runtime.h"
#include "pyapi/record_class.h"
#include "pyapi/ref.h"

namespace bcc::pyapi {

// What a client object holds: its handle, never changed once built, so that calls share it,
// and the process whose HTTP client (and connection pool) the handle uses. Both are written
// only when the object is made.
template <class Handle>
struct SharedHandle {
  std::shared_ptr<const Handle> handle;
  pid_t process;
};

// What one call works on: the module's runtime of this process and the handle, the object's
// own, or one on a new HTTP client of its own when the object was made in another process (the
// parent of a fork), whose pooled connections are not this process's to use. The object's own
// handle is read in place, with no borrow and no reference count moved: the caller's reference
// keeps the object, and so the handle, for the whole call. Threads sharing a client write of it
// only the reference counts of its transport, which each request copies (http/config.h).
template <class Handle>
struct CallTarget {
  runtime::Runtime& runtime;
  const Handle* handle;
  std::shared_ptr<const Handle> made_after_fork;  // owns `handle` in a forked child
};

template <class Rules, class Handle>
CallTarget<Handle> call_target(PyObject* client_object) {
  const pid_t process = current_process();
  const SharedHandle<Handle>& state = fixed_value<SharedHandle<Handle>>(client_object);
  if (state.process == process) return {Rules::runtime().get(process), state.handle.get(), nullptr};
  auto fresh = std::make_shared<const Handle>(Rules::in_new_process(*state.handle));
  return {Rules::runtime().get(process), fresh.get(), std::move(fresh)};
}

// Runs `call(handle, runtime)` on the target with the interpreter lock released and returns its
// value; its failure is raised as the module's exception.
template <class Rules, class Handle, class Call>
auto run_client_call(const CallTarget<Handle>& target, Call&& call) {
  return run_call(
      target.runtime, [&](runtime::Runtime& runtime) { return call(*target.handle, runtime); },
      [](const auto& error) { Rules::raise(error); });
}

// ---- Replies as Python objects ---------------------------------------------------------

// None for a reply released unread.
inline Ref reply_object(std::monostate) { return Ref::borrow(Py_None); }

// A record as a new object of its class.
template <class R>
Ref reply_object(R record) {
  return HeldRecordClass::of(R::descriptor()).to_python(&record);
}

// Records as a list of new objects of their class, in order.
template <class R>
Ref reply_object(std::vector<R> records) {
  HeldRecordClass& item_class = HeldRecordClass::of(R::descriptor());
  Ref list = check(PyList_New(static_cast<Py_ssize_t>(records.size())));
  for (std::size_t i = 0; i < records.size(); ++i) {
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item_class.to_python(&records[i]).release());
  }
  return list;
}

}  // namespace bcc::pyapi
