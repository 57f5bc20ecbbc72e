// How failures travel through the binding layer and reach Python.
//
// Code of the binding layer and of the modules' Python layers reports a Python
// exception by setting it as the thread's current exception and throwing
// `PythonError`. Any other C++ exception is an internal failure (a panic): the entry
// routines turn it into the process-wide `PanicException`, so no C++ exception ever
// crosses into the interpreter.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "pyapi/python.h"
#include "pyapi/ref.h"

namespace bcc::pyapi {

// The thread's current exception is the one to raise.
struct PythonError {};

// An internal failure; its message becomes the argument of `PanicException`.
class Panic : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws `PythonError`; the current exception must be set.
[[noreturn]] void throw_python_error();

// Takes over a new reference returned by the interpreter; a null one means the
// interpreter has set an exception, which is thrown on.
Ref check(PyObject* result);
// The same for an interpreter status (negative on failure).
void check(int status);
// For a result object the interpreter failed to make where no error may be
// reported: the interpreter's error goes to the unraisable-exception hook and the
// call panics.
Ref result_object(PyObject* result);

// Sets `type(message)` as the current exception and throws. The message is taken whole,
// NUL characters included; bytes that are not UTF-8 become U+FFFD.
[[noreturn]] void raise(PyObject* type, std::string_view message);

// The instance-check TypeError: "'{type}' object is not an instance of '{expected}'",
// or "'None' is not an instance of '{expected}'" for None.
[[noreturn]] void raise_type_mismatch(PyObject* object, const char* expected);

// Adds the note "while processing '{parameter}'" to the current exception. A failure
// to add the note is dropped and the exception stays as it was.
void add_processing_note(const char* parameter);

// Raises `type(message)` whose cause is the current exception.
[[noreturn]] void raise_with_cause(PyObject* type, const std::string& message);

// Reports the current exception through the unraisable-exception hook, then panics.
[[noreturn]] void panic_after_unraisable(const std::string& message);

// The process-wide panic exception class, a direct subclass of BaseException.
PyObject* panic_exception_type();

// Sets `PanicException(message)` as the current exception. If even that fails the
// process ends: the failure cannot be reported.
void set_panic(const char* message) noexcept;

// Runs `body`; returns true when it completes and false with the exception set when
// it throws. The one place where C++ exceptions stop.
template <class Body>
bool run_guarded(Body&& body) noexcept {
  try {
    body();
    return true;
  } catch (const PythonError&) {
    if (!PyErr_Occurred()) set_panic("an error was reported without a Python exception");
  } catch (const std::exception& failure) {
    set_panic(failure.what());
  } catch (...) {
    set_panic("native code failed with an unknown error");
  }
  return false;
}

}  // namespace bcc::pyapi
