// The module `uc_client_py`: its definition and execution step.
#include "package/interpreter.h"
#include "package/modules.h"
#include "pyapi/module.h"
#include "uc/python/classes.gen.h"

namespace bcc::package {
namespace {

// Adds the items in the order of the module block of schema/uc/module.schema.
void fill_uc_client_py(PyObject* module) {
  claim_interpreter();
  uc::python::add_module_items(module);
}

int exec_uc_client_py(PyObject* module) { return pyapi::run_exec_step(module, &fill_uc_client_py); }

pyapi::ModuleSlots slots = pyapi::module_slots(&exec_uc_client_py);

}  // namespace

PyModuleDef& uc_client_definition() {
  static PyModuleDef definition = pyapi::module_definition(
      "uc_client_py", "Standalone extension module and embeddable low-level UC surface.", slots.data());
  return definition;
}

}  // namespace bcc::package
