// The module `file_service_client_py`: its definition and execution step.
#include "file_service/python/classes.gen.h"
#include "package/interpreter.h"
#include "package/modules.h"
#include "pyapi/module.h"

namespace bcc::package {
namespace {

// Adds the items in the order of the module block of schema/file_service/module.schema.
void fill_file_service_client_py(PyObject* module) {
  claim_interpreter();
  file_service::python::add_module_items(module);
}

int exec_file_service_client_py(PyObject* module) {
  return pyapi::run_exec_step(module, &fill_file_service_client_py);
}

pyapi::ModuleSlots slots = pyapi::module_slots(&exec_file_service_client_py);

}  // namespace

PyModuleDef& file_service_client_definition() {
  static PyModuleDef definition = pyapi::module_definition("file_service_client_py", "", slots.data());
  return definition;
}

}  // namespace bcc::package
