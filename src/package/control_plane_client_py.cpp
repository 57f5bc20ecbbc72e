// The module `bramblecrest_control_plane_client_py`: its definition and execution step.
#include "control_plane/python/classes.gen.h"
#include "package/interpreter.h"
#include "package/modules.h"
#include "pyapi/module.h"

namespace bcc::package {
namespace {

// Adds the items in the order of the module block of schema/control_plane/module.schema.
void fill_control_plane_client_py(PyObject* module) {
  claim_interpreter();
  control_plane::python::add_module_items(module);
}

int exec_bramblecrest_control_plane_client_py(PyObject* module) {
  return pyapi::run_exec_step(module, &fill_control_plane_client_py);
}

pyapi::ModuleSlots slots = pyapi::module_slots(&exec_bramblecrest_control_plane_client_py);

}  // namespace

PyModuleDef& control_plane_client_definition() {
  static PyModuleDef definition =
      pyapi::module_definition("bramblecrest_control_plane_client_py", "", slots.data());
  return definition;
}

}  // namespace bcc::package
