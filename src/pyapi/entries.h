// The entry routines through which the interpreter calls into the modules.
//
// One routine per interpreter signature. Each takes the implementation as a template
// argument, so every slot, property and method gets its own plain function that does
// nothing but hand the interpreter's arguments to the implementation and map its
// outcome: a result is handed back, a `PythonError` leaves the exception set, and any
// other C++ exception becomes the panic exception (see errors.h). Borrows taken by
// the implementation are released as it unwinds.
#pragma once

#include "pyapi/errors.h"
#include "pyapi/python.h"
#include "pyapi/ref.h"

namespace bcc::pyapi {

// The arguments of a fast call: `values[0..positional)` are positional, and one more
// value follows for each name in the tuple `keyword_names` (which may be null).
struct FastcallArguments {
  PyObject* const* values;
  Py_ssize_t positional;
  PyObject* keyword_names;
};

// tp_repr, nb_int: the object alone.
template <Ref (*Impl)(PyObject* self)>
PyObject* unary_entry(PyObject* self) noexcept {
  PyObject* result = nullptr;
  run_guarded([&] { result = Impl(self).release(); });
  return result;
}

// tp_new: the class, the positional tuple and the keyword dict (or null).
template <Ref (*Impl)(PyTypeObject* type, PyObject* args, PyObject* kwargs)>
PyObject* construct_entry(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
  PyObject* result = nullptr;
  run_guarded([&] { result = Impl(type, args, kwargs).release(); });
  return result;
}

// tp_richcompare: the operation code is passed on unchanged.
template <Ref (*Impl)(PyObject* self, PyObject* other, int op)>
PyObject* compare_entry(PyObject* self, PyObject* other, int op) noexcept {
  PyObject* result = nullptr;
  run_guarded([&] { result = Impl(self, other, op).release(); });
  return result;
}

// Property read; `closure` is the property table entry's closure.
template <Ref (*Impl)(PyObject* self, void* closure)>
PyObject* getter_entry(PyObject* self, void* closure) noexcept {
  PyObject* result = nullptr;
  run_guarded([&] { result = Impl(self, closure).release(); });
  return result;
}

// Property write. No property has a deleter: a delete is refused before the
// implementation runs.
template <void (*Impl)(PyObject* self, PyObject* value, void* closure)>
int setter_entry(PyObject* self, PyObject* value, void* closure) noexcept {
  if (value == nullptr) {
    PyErr_SetString(PyExc_AttributeError, "property has no deleter");
    return -1;
  }
  return run_guarded([&] { Impl(self, value, closure); }) ? 0 : -1;
}

// A method or module function taking parameters (METH_FASTCALL | METH_KEYWORDS).
template <Ref (*Impl)(PyObject* self, FastcallArguments arguments)>
PyObject* fastcall_entry(PyObject* self, PyObject* const* values, Py_ssize_t positional,
                         PyObject* keyword_names) noexcept {
  PyObject* result = nullptr;
  run_guarded([&] { result = Impl(self, FastcallArguments{values, positional, keyword_names}).release(); });
  return result;
}

// A method declared without parameters (METH_NOARGS): the interpreter itself
// refuses arguments.
template <Ref (*Impl)(PyObject* self)>
PyObject* no_arguments_entry(PyObject* self, PyObject*) noexcept {
  PyObject* result = nullptr;
  run_guarded([&] { result = Impl(self).release(); });
  return result;
}

// Method table entries for the two method shapes. `doc` begins with the text
// signature, e.g. "get($self)\n--\n\n".
template <Ref (*Impl)(PyObject* self, FastcallArguments arguments)>
PyMethodDef fastcall_method(const char* name, const char* doc) {
  return {name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&fastcall_entry<Impl>)),
          METH_FASTCALL | METH_KEYWORDS, doc};
}

template <Ref (*Impl)(PyObject* self)>
PyMethodDef no_arguments_method(const char* name, const char* doc) {
  return {name, &no_arguments_entry<Impl>, METH_NOARGS, doc};
}

// A property with a getter and a setter.
template <Ref (*Get)(PyObject*, void*), void (*Set)(PyObject*, PyObject*, void*)>
PyGetSetDef property(const char* name, const char* doc = nullptr, void* closure = nullptr) {
  return {name, &getter_entry<Get>, &setter_entry<Set>, doc, closure};
}

// A property without a setter, whose value `Get` gives.
template <Ref (*Get)(PyObject*)>
Ref read_only_getter(PyObject* self, void*) {
  return Get(self);
}
template <Ref (*Get)(PyObject*)>
PyGetSetDef read_only_property(const char* name) {
  return {name, &getter_entry<&read_only_getter<Get>>, nullptr, nullptr, nullptr};
}

}  // namespace bcc::pyapi
