// Module definitions and the one rule by which a module gets its items.
#pragma once

#include <array>
#include <string_view>

#include "pyapi/python.h"

namespace bcc::pyapi {

using ExecStep = int (*)(PyObject* module);

// Exactly two slots where the interpreter knows the second: the execution step and
// the declaration that the module does not need the global interpreter lock.
using ModuleSlots = std::array<PyModuleDef_Slot, BCC_PY_HAS_MOD_GIL ? 3 : 2>;
ModuleSlots module_slots(ExecStep exec);

// A definition for multi-phase initialisation: no per-module state, no method table.
PyModuleDef module_definition(const char* name, const char* doc, PyModuleDef_Slot* slots);

// Runs a module's execution step: refuses an object that is not a module with
// TypeError, runs `fill`, and returns 0, or -1 with the exception set (an internal
// failure becomes the panic exception).
int run_exec_step(PyObject* module, void (*fill)(PyObject* module)) noexcept;

// Adds an item to a module: appends `name` to the module's `__all__` (made as an
// empty list when the module has none; one that is not a list is refused with the
// instance-check TypeError), then sets the attribute. A name stays in `__all__` when
// setting the attribute fails.
void add_to_module_as(PyObject* module, std::string_view name, PyObject* item);
// The same under the item's own `__name__` (exception classes, functions).
void add_to_module(PyObject* module, PyObject* item);
// Adds a built-in function made from a static description, bound to the module.
void add_function(PyObject* module, PyMethodDef& function);

}  // namespace bcc::pyapi
