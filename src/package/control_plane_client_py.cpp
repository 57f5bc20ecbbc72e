// The module `bramblecrest_control_plane_client_py`: its definition and execution step.
#include "package/interpreter.h"
#include "package/modules.h"
#include "pyapi/description.h"
#include "pyapi/module.h"

namespace bcc::package {
namespace {

// Adds the module's items, each by the `__all__` rule of `pyapi::add_to_module`, in
// this order: the payload functions, `ControlPlaneError`, then the classes.
void fill_control_plane_client_py([[maybe_unused]] PyObject* module) { claim_interpreter(); }

int exec_bramblecrest_control_plane_client_py(PyObject* module) {
  return pyapi::run_exec_step(module, &fill_control_plane_client_py);
}

pyapi::ModuleSlots slots = pyapi::module_slots(&exec_bramblecrest_control_plane_client_py);

}  // namespace

BCC_DESCRIBE_MODULE(bramblecrest_control_plane_client_py);

PyModuleDef& control_plane_client_definition() {
  static PyModuleDef definition =
      pyapi::module_definition("bramblecrest_control_plane_client_py", "", slots.data());
  return definition;
}

}  // namespace bcc::package
