/*
 * Defines the four module definitions and their slot lists. The package entry's execution step
 * makes each of the three submodules from its definition and a spec holding only its name, then
 * runs that submodule's execution step. It then adds the submodule as an attribute of the entry
 * and adds its name to the entry's __all__. The submodules' own execution steps only check that
 * they were given a module. Each definition is a function-local static, so one object serves the
 * whole process.
 */
#include "package/modules.h"

#include <initializer_list>

namespace bcc::package {
namespace {

int exec_submodule(PyObject* module) {
  if (!PyModule_Check(module)) {
    PyErr_SetString(PyExc_TypeError, "expected a module");
    return -1;
  }
  return 0;
}

int exec_package_entry(PyObject* module) {
  if (!PyModule_Check(module)) {
    PyErr_SetString(PyExc_TypeError, "expected a module");
    return -1;
  }
  PyObject* all = PyList_New(0);
  // PyModule_AddObject takes the reference only on success, so the list is released here only when
  // adding fails; afterwards `all` is borrowed for the appends.
  if (all == nullptr || PyModule_AddObject(module, "__all__", all) < 0) {
    Py_XDECREF(all);
    return -1;
  }
  for (PyModuleDef* definition :
       {&file_service_client_definition(), &control_plane_client_definition(), &uc_client_definition()}) {
    // The spec is a types.SimpleNamespace(name=...), from which PyModule_FromDefAndSpec takes the
    // module's name.
    PyObject* spec = Py_BuildValue("{s:s}", "name", definition->m_name);
    PyObject* namespace_type = spec == nullptr ? nullptr : PyImport_ImportModule("types");
    PyObject* ns = nullptr;
    if (namespace_type != nullptr) {
      PyObject* cls = PyObject_GetAttrString(namespace_type, "SimpleNamespace");
      if (cls != nullptr) {
        PyObject* args = PyTuple_New(0);
        ns = PyObject_Call(cls, args, spec);
        Py_DECREF(args);
        Py_DECREF(cls);
      }
      Py_DECREF(namespace_type);
    }
    Py_XDECREF(spec);
    if (ns == nullptr) return -1;
    PyObject* submodule = PyModule_FromDefAndSpec(definition, ns);
    Py_DECREF(ns);
    // Executing the definition runs its Py_mod_exec slot, exec_submodule here.
    if (submodule == nullptr || PyModule_ExecDef(submodule, definition) < 0) {
      Py_XDECREF(submodule);
      return -1;
    }
    PyObject* name = PyUnicode_FromString(definition->m_name);
    // On any failure the submodule's reference is still held here and is dropped; once added, the
    // entry module owns it.
    int failed = name == nullptr || PyList_Append(all, name) < 0 ||
                 PyModule_AddObject(module, definition->m_name, submodule) < 0;
    Py_XDECREF(name);
    if (failed) {
      Py_DECREF(submodule);
      return -1;
    }
  }
  return 0;
}

#if PY_VERSION_HEX >= 0x030D0000
// From Python 3.13 the slots also declare that the module does not need the GIL; each list ends
// with the {0, nullptr} sentinel.
#define BCC_MODULE_SLOTS(exec)                                                    \
  {{Py_mod_exec, reinterpret_cast<void*>(exec)}, {Py_mod_gil, Py_MOD_GIL_NOT_USED}, \
   {0, nullptr}}
#else
#define BCC_MODULE_SLOTS(exec) {{Py_mod_exec, reinterpret_cast<void*>(exec)}, {0, nullptr}}
#endif

PyModuleDef_Slot entry_slots[] = BCC_MODULE_SLOTS(exec_package_entry);
PyModuleDef_Slot uc_slots[] = BCC_MODULE_SLOTS(exec_submodule);
PyModuleDef_Slot file_service_slots[] = BCC_MODULE_SLOTS(exec_submodule);
PyModuleDef_Slot control_plane_slots[] = BCC_MODULE_SLOTS(exec_submodule);

PyModuleDef make_definition(const char* name, const char* doc, PyModuleDef_Slot* slots) {
  // m_size 0: the modules keep no per-module state.
  return PyModuleDef{PyModuleDef_HEAD_INIT, name, doc, 0, nullptr, slots, nullptr, nullptr, nullptr};
}

}  // namespace

PyModuleDef& package_entry_definition() {
  static PyModuleDef definition = make_definition("bramblecrest_client_py", "", entry_slots);
  return definition;
}

PyModuleDef& uc_client_definition() {
  static PyModuleDef definition = make_definition(
      "uc_client_py", "Standalone extension module and embeddable low-level UC surface.", uc_slots);
  return definition;
}

PyModuleDef& file_service_client_definition() {
  static PyModuleDef definition = make_definition("file_service_client_py", "", file_service_slots);
  return definition;
}

PyModuleDef& control_plane_client_definition() {
  static PyModuleDef definition =
      make_definition("bramblecrest_control_plane_client_py", "", control_plane_slots);
  return definition;
}

}  // namespace bcc::package
