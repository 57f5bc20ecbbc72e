// The one include of the interpreter's headers for the binding layer, with the few
// shims that let the same code build on CPython 3.11 to 3.14, with or without the
// global interpreter lock.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

// The module slot that declares a module safe without the global interpreter lock exists
// from 3.13 on; per-object critical sections exist only in free-threaded builds.
#if PY_VERSION_HEX >= 0x030D0000
#define BCC_PY_HAS_MOD_GIL 1
#else
#define BCC_PY_HAS_MOD_GIL 0
#endif
#ifdef Py_GIL_DISABLED
#define BCC_PY_HAS_CRITICAL_SECTION 1
#else
#define BCC_PY_HAS_CRITICAL_SECTION 0
#endif

namespace bcc::pyapi {

// Holds the per-object lock of one object for the life of the scope on a
// free-threaded interpreter; does nothing where the interpreter has no such lock
// (the global interpreter lock already serialises the caller).
class CriticalSection {
 public:
#if BCC_PY_HAS_CRITICAL_SECTION
  explicit CriticalSection(PyObject* object) { PyCriticalSection_Begin(&section_, object); }
  ~CriticalSection() { PyCriticalSection_End(&section_); }
#else
  explicit CriticalSection(PyObject*) {}
#endif
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

 private:
#if BCC_PY_HAS_CRITICAL_SECTION
  PyCriticalSection section_;
#endif
};

// Takes the current exception out of the thread's error indicator (a new reference,
// or nullptr when none is set), and puts one back (stealing the reference).
inline PyObject* take_current_exception() {
#if PY_VERSION_HEX >= 0x030C0000
  return PyErr_GetRaisedException();
#else
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  if (type == nullptr) return nullptr;
  PyErr_NormalizeException(&type, &value, &traceback);
  if (traceback != nullptr) {
    PyException_SetTraceback(value, traceback);
    Py_DECREF(traceback);
  }
  Py_DECREF(type);
  return value;
#endif
}

inline void restore_current_exception(PyObject* exception) {
#if PY_VERSION_HEX >= 0x030C0000
  PyErr_SetRaisedException(exception);
#else
  PyErr_Restore(Py_NewRef(reinterpret_cast<PyObject*>(Py_TYPE(exception))), exception,
                PyException_GetTraceback(exception));
#endif
}

}  // namespace bcc::pyapi
