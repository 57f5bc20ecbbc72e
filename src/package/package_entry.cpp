// The package entry: makes the three submodules once per process and adds them.
#include "package/interpreter.h"
#include "package/modules.h"
#include "pyapi/description.h"
#include "pyapi/errors.h"
#include "pyapi/module.h"
#include "pyapi/once_cell.h"

namespace bcc::package {
namespace {

struct Submodule {
  explicit Submodule(PyModuleDef& (*definition_of)()) : definition(definition_of) {}
  PyModuleDef& (*definition)();
  pyapi::OnceCell<PyObject*> made;
};

// In the order in which they join the entry's `__all__`.
Submodule submodules[] = {
    Submodule(&file_service_client_definition),
    Submodule(&control_plane_client_definition),
    Submodule(&uc_client_definition),
};

pyapi::OnceCell<PyObject*> simple_namespace_class;

// The module spec a submodule is made from: a `types.SimpleNamespace` holding only
// the module's name.
pyapi::Ref module_spec(const char* name) {
  PyObject* namespace_class = simple_namespace_class.get_or_init([] {
    pyapi::Ref types = pyapi::check(PyImport_ImportModule("types"));
    return pyapi::check(PyObject_GetAttrString(types.get(), "SimpleNamespace")).release();
  });
  pyapi::Ref no_arguments = pyapi::check(PyTuple_New(0));
  pyapi::Ref keywords = pyapi::check(Py_BuildValue("{s:s}", "name", name));
  return pyapi::check(PyObject_Call(namespace_class, no_arguments.get(), keywords.get()));
}

// Made from the definition and run through its slots, which run its execution step.
// The module is not entered in the interpreter's table of imported modules.
PyObject* make_submodule(PyModuleDef& definition) {
  pyapi::Ref spec = module_spec(definition.m_name);
  pyapi::Ref module = pyapi::check(PyModule_FromDefAndSpec(&definition, spec.get()));
  if (!PyModule_Check(module.get())) {
    pyapi::raise(PyExc_TypeError, "a submodule definition made an object that is not a module");
  }
  pyapi::check(PyModule_ExecDef(module.get(), &definition));
  return module.release();
}

void fill_package_entry(PyObject* module) {
  for (Submodule& submodule : submodules) {
    claim_interpreter();
    PyObject* made = submodule.made.get_or_init([&] { return make_submodule(submodule.definition()); });
    pyapi::add_to_module(module, made);
  }
}

int exec_bramblecrest_client_py(PyObject* module) { return pyapi::run_exec_step(module, &fill_package_entry); }

pyapi::ModuleSlots slots = pyapi::module_slots(&exec_bramblecrest_client_py);

}  // namespace

BCC_DESCRIBE_MODULE(bramblecrest_client_py, "file_service_client_py", "bramblecrest_control_plane_client_py",
                    "uc_client_py");
BCC_DESCRIBE_ATTRIBUTE(bramblecrest_client_py, file_service_client_py, "types.ModuleType");
BCC_DESCRIBE_ATTRIBUTE(bramblecrest_client_py, bramblecrest_control_plane_client_py, "types.ModuleType");
BCC_DESCRIBE_ATTRIBUTE(bramblecrest_client_py, uc_client_py, "types.ModuleType");

PyModuleDef& package_entry_definition() {
  static PyModuleDef definition = pyapi::module_definition("bramblecrest_client_py", "", slots.data());
  return definition;
}

}  // namespace bcc::package
