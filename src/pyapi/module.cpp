/*
 * Builds module definitions and slots, runs the execution step under `run_guarded`, and registers
 * items. Each item's name is appended to `__all__` and then set as a module attribute.
 * `add_function` and `add_to_module` take the name from the item's `__name__`, keeping the part
 * after the last dot, and go through `add_to_module_as`.
 */
#include "pyapi/module.h"

#include "pyapi/errors.h"
#include "pyapi/ref.h"

namespace bcc::pyapi {

ModuleSlots module_slots(ExecStep exec) {
#if BCC_PY_HAS_MOD_GIL
  // The zero slot ends the array. `Py_mod_gil` is listed only when the build defines it.
  return {{{Py_mod_exec, reinterpret_cast<void*>(exec)}, {Py_mod_gil, Py_MOD_GIL_NOT_USED}, {0, nullptr}}};
#else
  return {{{Py_mod_exec, reinterpret_cast<void*>(exec)}, {0, nullptr}}};
#endif
}

PyModuleDef module_definition(const char* name, const char* doc, PyModuleDef_Slot* slots) {
  // A size of 0 means no per-module state, and no method table is given.
  return PyModuleDef{PyModuleDef_HEAD_INIT, name, doc, 0, nullptr, slots, nullptr, nullptr, nullptr};
}

int run_exec_step(PyObject* module, void (*fill)(PyObject* module)) noexcept {
  return run_guarded([&] {
           if (!PyModule_Check(module)) raise(PyExc_TypeError, "the execution step was given an object that is not a module");
           fill(module);
         })
             ? 0
             : -1;
}

namespace {

Ref module_all(PyObject* module) {
  PyObject* all = PyObject_GetAttrString(module, "__all__");
  if (all == nullptr) {
    // Only a missing attribute is replaced by a new empty list; any other lookup error propagates.
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw_python_error();
    PyErr_Clear();
    Ref created = check(PyList_New(0));
    check(PyObject_SetAttrString(module, "__all__", created.get()));
    return created;
  }
  Ref existing = Ref::steal(all);
  if (!PyList_Check(all)) raise_type_mismatch(all, "list");
  return existing;
}

}  // namespace

void add_to_module_as(PyObject* module, std::string_view name, PyObject* item) {
  Ref text = check(PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size())));
  Ref all = module_all(module);
  if (PyList_Append(all.get(), text.get()) < 0) {
    PyErr_Clear();
    // A failed append becomes a `Panic` rather than a Python error.
    throw Panic("could not append __name__ to __all__");
  }
  check(PyObject_SetAttr(module, text.get(), item));
}

void add_to_module(PyObject* module, PyObject* item) {
  Ref qualified = check(PyObject_GetAttrString(item, "__name__"));
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(qualified.get(), &size);
  if (text == nullptr) throw_python_error();
  std::string_view name(text, static_cast<std::size_t>(size));
  // With no dot, `rfind` gives npos, and npos + 1 wraps to 0, so the whole name is used. For
  // example, "pkg.mod.Error" gives "Error".
  add_to_module_as(module, name.substr(name.rfind('.') + 1), item);
}

void add_function(PyObject* module, PyMethodDef& function) {
  Ref module_name = check(PyModule_GetNameObject(module));
  // The function gets the module as its self and the module's name as its `__module__`.
  Ref created = check(PyCFunction_NewEx(&function, module, module_name.get()));
  add_to_module(module, created.get());
}

}  // namespace bcc::pyapi
