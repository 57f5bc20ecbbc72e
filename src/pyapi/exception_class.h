// A process-wide exception class, made on first use.
#pragma once

#include "pyapi/once_cell.h"
#include "pyapi/python.h"

namespace bcc::pyapi {

class ExceptionClass {
 public:
  // `qualified_name` is "module.Name"; `base` gives the base class when it is first
  // needed (a built-in exception or another `ExceptionClass`).
  ExceptionClass(const char* qualified_name, const char* doc, PyObject* (*base)())
      : qualified_name_(qualified_name), doc_(doc), base_(base) {}

  // The class object, borrowed: it lives until the process ends. Throws
  // `PythonError` when the interpreter refuses to make it; the next call tries again.
  PyObject* get();

 private:
  const char* qualified_name_;
  const char* doc_;
  PyObject* (*base_)();
  OnceCell<PyObject*> cell_;
};

}  // namespace bcc::pyapi
