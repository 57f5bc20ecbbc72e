/*
 * Implements both forms of bind_arguments over shared checks: positional arguments are counted and
 * copied by index, each keyword is matched by name, and required parameters are checked last. Each
 * refusal sets a TypeError in the interpreter's wording and throws.
 */
#include "pyapi/arguments.h"

#include <string>
#include <vector>

namespace bcc::pyapi {
namespace {

const char* was_or_were(Py_ssize_t count) { return count == 1 ? "was" : "were"; }

// Names a, b, c with keyword_only 1 and required 1 allow two positionals; given three, the text
// reads "f takes from 1 to 2 positional arguments but 3 were given".
void check_positional_count(const ParameterTable& parameters, Py_ssize_t given) {
  const std::size_t positional = parameters.names.size() - parameters.keyword_only;
  const auto count = static_cast<Py_ssize_t>(positional);
  if (given <= count) return;
  if (parameters.required == positional) {
    PyErr_Format(PyExc_TypeError, "%s takes %zd positional arguments but %zd %s given", parameters.function, count,
                 given, was_or_were(given));
  } else {
    PyErr_Format(PyExc_TypeError, "%s takes from %zu to %zd positional arguments but %zd %s given",
                 parameters.function, parameters.required, count, given, was_or_were(given));
  }
  throw_python_error();
}

void bind_keyword(const ParameterTable& parameters, PyObject* name, PyObject* value, std::span<PyObject*> bound) {
  // The search starts past the positional-only names, so naming one of them by keyword is reported
  // as unexpected. A slot already filled by position or by an earlier keyword is a duplicate.
  for (std::size_t i = parameters.positional_only; i < parameters.names.size(); ++i) {
    if (PyUnicode_CompareWithASCIIString(name, parameters.names[i]) != 0) continue;
    if (bound[i] != nullptr) {
      PyErr_Format(PyExc_TypeError, "%s got multiple values for argument '%s'", parameters.function,
                   parameters.names[i]);
      throw_python_error();
    }
    bound[i] = value;
    return;
  }
  PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%U'", parameters.function, name);
  throw_python_error();
}

void check_required(const ParameterTable& parameters, std::span<PyObject*> bound) {
  std::vector<const char*> missing;
  for (std::size_t i = 0; i < parameters.required; ++i) {
    if (bound[i] == nullptr) missing.push_back(parameters.names[i]);
  }
  if (missing.empty()) return;
  std::string names;
  for (std::size_t i = 0; i < missing.size(); ++i) {
    // Two names are joined with " and "; three or more with ", " and a final ", and ".
    if (i > 0) names += missing.size() == 2 ? " and " : (i + 1 == missing.size() ? ", and " : ", ");
    names += '\'';
    names += missing[i];
    names += '\'';
  }
  PyErr_Format(PyExc_TypeError, "%s missing %zu required positional %s: %s", parameters.function, missing.size(),
               missing.size() == 1 ? "argument" : "arguments", names.c_str());
  throw_python_error();
}

}  // namespace

// `bound` needs a slot for each name, all null on entry, as bind's value-initialised array gives.
void bind_arguments(const ParameterTable& parameters, FastcallArguments arguments, std::span<PyObject*> bound) {
  check_positional_count(parameters, arguments.positional);
  for (Py_ssize_t i = 0; i < arguments.positional; ++i) bound[static_cast<std::size_t>(i)] = arguments.values[i];
  if (arguments.keyword_names != nullptr) {
    const Py_ssize_t keywords = PyTuple_GET_SIZE(arguments.keyword_names);
    for (Py_ssize_t i = 0; i < keywords; ++i) {
      // Keyword values follow the positional ones in `values`, in the order of keyword_names.
      bind_keyword(parameters, PyTuple_GET_ITEM(arguments.keyword_names, i),
                   arguments.values[arguments.positional + i], bound);
    }
  }
  check_required(parameters, bound);
}

void bind_arguments(const ParameterTable& parameters, PyObject* args, PyObject* kwargs, std::span<PyObject*> bound) {
  const Py_ssize_t positional = PyTuple_GET_SIZE(args);
  check_positional_count(parameters, positional);
  for (Py_ssize_t i = 0; i < positional; ++i) bound[static_cast<std::size_t>(i)] = PyTuple_GET_ITEM(args, i);
  if (kwargs != nullptr) {
    // The interpreter made this dict for the call alone: no other thread sees it.
    Py_ssize_t position = 0;
    // PyDict_Next yields keywords in insertion order, which for a call's dict is the caller's
    // order.
    PyObject* name = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(kwargs, &position, &name, &value)) bind_keyword(parameters, name, value, bound);
  }
  check_required(parameters, bound);
}

}  // namespace bcc::pyapi
