// Binding call arguments to a callable's parameters, from a per-callable table.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "pyapi/convert.h"
#include "pyapi/entries.h"
#include "pyapi/errors.h"
#include "pyapi/python.h"

namespace bcc::pyapi {

// A callable's parameters. Every parameter can be given by position but for the last
// `keyword_only`, and by keyword but for the first `positional_only`; the first `required`
// must be given, the others have a default (keyword-only parameters always do).
struct ParameterTable {
  // How the error texts name the callable: "Class.method()", "Class.__new__()" or
  // "function()".
  const char* function;
  std::span<const char* const> names;
  std::size_t required;
  std::size_t keyword_only = 0;
  std::size_t positional_only = 0;
};

template <std::size_t N>
struct Parameters {
  const char* function;
  std::array<const char*, N> names;
  std::size_t required = 0;
  std::size_t keyword_only = 0;
  std::size_t positional_only = 0;

  constexpr ParameterTable table() const { return {function, names, required, keyword_only, positional_only}; }
};

// Binds the arguments of a fast call or of a constructor call (tuple and dict) to
// the parameters: `bound[i]` is the borrowed argument of parameter i, or null when
// it was not given. Refusals are TypeErrors, checked in this order:
//   "{} takes {} positional arguments but {} {} given" (every positional parameter
//   required) or "{} takes from {} to {} positional arguments but {} {} given";
//   then each keyword in the caller's order: "{} got an unexpected keyword argument
//   '{}'" (the name of a positional-only parameter included), "{} got multiple values
//   for argument '{}'";
//   then "{} missing {} required positional argument(s): 'a', 'b', and 'c'".
void bind_arguments(const ParameterTable& parameters, FastcallArguments arguments, std::span<PyObject*> bound);
void bind_arguments(const ParameterTable& parameters, PyObject* args, PyObject* kwargs, std::span<PyObject*> bound);

template <std::size_t N>
std::array<PyObject*, N> bind(const Parameters<N>& parameters, FastcallArguments arguments) {
  std::array<PyObject*, N> bound{};
  bind_arguments(parameters.table(), arguments, bound);
  return bound;
}

template <std::size_t N>
std::array<PyObject*, N> bind(const Parameters<N>& parameters, PyObject* args, PyObject* kwargs) {
  std::array<PyObject*, N> bound{};
  bind_arguments(parameters.table(), args, kwargs, bound);
  return bound;
}

// Runs the conversion of one argument; an exception it raises keeps its type and
// message and gets the note "while processing '{parameter}'". Property setters name
// their parameter "value".
template <class Convert>
auto convert_argument(const char* parameter, Convert&& convert) -> decltype(convert()) {
  try {
    return convert();
  } catch (const PythonError&) {
    add_processing_note(parameter);
    throw;
  }
}

// Whether an argument counts as given: not left out and not None.
inline bool is_given(PyObject* argument) { return argument != nullptr && argument != Py_None; }

}  // namespace bcc::pyapi
