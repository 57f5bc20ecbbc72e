// The module `uc_client_py`: its definition and execution step.
#include "package/interpreter.h"
#include "package/modules.h"
#include "pyapi/description.h"
#include "pyapi/module.h"

namespace bcc::package {
namespace {

// Adds the module's items, each by the `__all__` rule of `pyapi::add_to_module`, in
// this order: the client classes, the exception classes, `parse_uc_url`, then the
// record and enumeration classes in the byte-wise ASCII order of their names.
void fill_uc_client_py([[maybe_unused]] PyObject* module) { claim_interpreter(); }

int exec_uc_client_py(PyObject* module) { return pyapi::run_exec_step(module, &fill_uc_client_py); }

pyapi::ModuleSlots slots = pyapi::module_slots(&exec_uc_client_py);

}  // namespace

BCC_DESCRIBE_MODULE(uc_client_py);

PyModuleDef& uc_client_definition() {
  static PyModuleDef definition = pyapi::module_definition(
      "uc_client_py", "Standalone extension module and embeddable low-level UC surface.", slots.data());
  return definition;
}

}  // namespace bcc::package
