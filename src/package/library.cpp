// The exported initialisation functions: each hands its module definition to the
// interpreter for multi-phase initialisation and does nothing else.
#include "package/modules.h"

PyMODINIT_FUNC PyInit_bramblecrest_client_py() {
  return PyModuleDef_Init(&bcc::package::package_entry_definition());
}

PyMODINIT_FUNC PyInit_uc_client_py() {
  return PyModuleDef_Init(&bcc::package::uc_client_definition());
}

PyMODINIT_FUNC PyInit_file_service_client_py() {
  return PyModuleDef_Init(&bcc::package::file_service_client_definition());
}

PyMODINIT_FUNC PyInit_bramblecrest_control_plane_client_py() {
  return PyModuleDef_Init(&bcc::package::control_plane_client_definition());
}
