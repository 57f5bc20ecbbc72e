// Python classes made from a class description, one class object per process.
#pragma once

#include <atomic>
#include <mutex>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "pyapi/instance.h"
#include "pyapi/python.h"
#include "pyapi/ref.h"

namespace bcc::pyapi {

// One class attribute, installed on the class object at its first use.
struct ClassAttribute {
  const char* name;
  // Makes the attribute's value from `context` (it may be an instance of the class
  // itself); throws `PythonError` on failure.
  Ref (*value)(const void* context);
  const void* context = nullptr;
};

// What a class is. Every class has `object` as its only base and is final; its
// instances have no attribute dictionary and no weak-reference slot; only the slots
// named here are given. A class with a comparison slot and no hash slot is made
// unhashable by the interpreter.
struct ClassDescription {
  // "builtins.Name" for a class created without a module name, so that `__module__`
  // reads "builtins"; "module.Name" for one that reports its module.
  const char* qualified_name;
  // "Name(parameters)\n--\n\n" followed by the documentation proper: the interpreter
  // reads the first line as the text signature. nullptr for no documentation.
  const char* doc = nullptr;
  InstanceLayout layout;
  newfunc construct = nullptr;  // none: calling the class raises TypeError
  reprfunc repr = nullptr;
  richcmpfunc compare = nullptr;
  unaryfunc to_int = nullptr;
  PyGetSetDef* properties = nullptr;  // ends with an entry whose name is null
  PyMethodDef* methods = nullptr;     // ends with an entry whose name is null
  std::span<const ClassAttribute> attributes = {};
};

// The process-wide cell of one class: the class object is built on first use and
// shared by every module object, instance check and conversion of the process.
class ClassObject {
 public:
  constexpr explicit ClassObject(const ClassDescription& description) : description_(description) {}
  ClassObject(const ClassObject&) = delete;
  ClassObject& operator=(const ClassObject&) = delete;

  // The class name, as `__name__` reads it.
  std::string_view name() const;

  // The class object (borrowed: it lives until the process ends), with its class
  // attributes installed. On failure throws `PythonError` with RuntimeError "An error
  // occurred while initializing class {}" set, whose cause tells why; nothing that
  // failed is kept, so the next call tries again.
  PyTypeObject* type_object();
  // For every caller but registration, a class that cannot be made is fatal: the
  // error goes to the unraisable-exception hook and the call panics with
  // "failed to create type object for `{}`".
  PyTypeObject* type_object_or_panic();

  // Registers the class in a module under its name (append to `__all__`, then set).
  void add_to_module(PyObject* module);

  // Whether the object is an instance of the class.
  bool is_instance(PyObject* object);
  // The object itself when it is an instance of the class; otherwise raises the
  // instance-check TypeError naming the class.
  PyObject* downcast(PyObject* object);

 private:
  PyTypeObject* stored_or_built();
  void install_attributes(PyTypeObject* type);
  bool enter_installing();
  void leave_installing();

  const ClassDescription& description_;
  std::atomic<PyTypeObject*> type_{nullptr};
  std::atomic<bool> complete_{false};
  std::mutex installing_lock_;
  std::vector<std::thread::id> installing_;
};

}  // namespace bcc::pyapi
