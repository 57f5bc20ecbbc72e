/*
 * Turns interpreter failures into the C++ exceptions `PythonError` and `Panic`, and builds Python
 * exceptions before throwing them. Each raising helper first sets the thread's current exception
 * and only then throws `PythonError`, so the code that catches it reports that exception
 * unchanged. The panic exception class is made the first time it is asked for, through
 * `panic_exception`.
 */
#include "pyapi/errors.h"

#include "pyapi/exception_class.h"

namespace bcc::pyapi {
namespace {

PyObject* base_exception() { return PyExc_BaseException; }

// Its base is fetched through the function pointer, so BaseException is looked up only when the
// class is first made.
ExceptionClass panic_exception{
    "bramblecrest_client_py.PanicException",
    "Raised when native code of bramblecrest_client_py fails internally.\n\n"
    "It derives from BaseException, so `except Exception` does not catch it.",
    &base_exception};

// A failed lookup, or a name that is not a str, is dropped along with its error and replaced by a
// fixed text, so the TypeError can still be built.
Ref qualified_type_name(PyObject* object) {
  PyObject* name = PyType_GetQualName(Py_TYPE(object));
  if (name != nullptr && PyUnicode_Check(name)) return Ref::steal(name);
  Py_XDECREF(name);
  PyErr_Clear();
  return check(PyUnicode_FromString("<failed to extract type name>"));
}

}  // namespace

void throw_python_error() { throw PythonError(); }

Ref check(PyObject* result) {
  if (result == nullptr) throw_python_error();
  return Ref::steal(result);
}

void check(int status) {
  if (status < 0) throw_python_error();
}

Ref result_object(PyObject* result) {
  if (result == nullptr) panic_after_unraisable("PyObject pointer is null");
  return Ref::steal(result);
}

void raise(PyObject* type, std::string_view message) {
  // The explicit size keeps embedded NULs, and "replace" turns invalid UTF-8 into U+FFFD instead
  // of failing.
  Ref text = check(PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
  PyErr_SetObject(type, text.get());
  throw_python_error();
}

void raise_type_mismatch(PyObject* object, const char* expected) {
  if (object == Py_None) {
    PyErr_Format(PyExc_TypeError, "'None' is not an instance of '%s'", expected);
  } else {
    Ref name = qualified_type_name(object);
    PyErr_Format(PyExc_TypeError, "'%U' object is not an instance of '%s'", name.get(), expected);
  }
  throw_python_error();
}

void add_processing_note(const char* parameter) {
  // The exception is held while `add_note` runs and is restored afterwards whether or not the note
  // was added. `PyErr_Clear` drops only a failure to build or add the note.
  Ref exception = Ref::steal(take_current_exception());
  if (!exception) return;
  Ref note = Ref::steal(PyUnicode_FromFormat("while processing '%s'", parameter));
  Ref added = note ? Ref::steal(PyObject_CallMethod(exception.get(), "add_note", "O", note.get())) : Ref();
  if (!added) PyErr_Clear();
  restore_current_exception(exception.release());
}

void raise_with_cause(PyObject* type, const std::string& message) {
  Ref cause = Ref::steal(take_current_exception());
  Ref exception = check(PyObject_CallFunction(type, "s#", message.data(), static_cast<Py_ssize_t>(message.size())));
  if (cause) {
    // Both calls steal a reference, hence the new reference for the context and `release` for the
    // cause.
    PyException_SetContext(exception.get(), Py_NewRef(cause.get()));
    PyException_SetCause(exception.get(), cause.release());
  }
  restore_current_exception(exception.release());
  throw_python_error();
}

void panic_after_unraisable(const std::string& message) {
  // With a null object, the hook reports the current exception without naming an object.
  PyErr_WriteUnraisable(nullptr);
  throw Panic(message);
}

PyObject* panic_exception_type() { return panic_exception.get(); }

void set_panic(const char* message) noexcept {
  // Making the class can throw `PythonError`; since the function is `noexcept`, that failure ends
  // the process instead.
  try {
    PyErr_SetString(panic_exception_type(), message);
  } catch (...) {
    Py_FatalError("uncaught panic at ffi boundary");
  }
}

}  // namespace bcc::pyapi
