// The shapes of the methods, constructors and properties that the generator declares from
// the schema (schema/README.md): a method whose arguments fill a request record that one
// operation sends, methods and constructors whose hand-written bodies take the arguments
// bound by the declared parameters, and properties over a member of a class's state.
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/schema/descriptor.h"
#include "pyapi/arguments.h"
#include "pyapi/convert.h"
#include "pyapi/entries.h"
#include "pyapi/instance.h"
#include "pyapi/python.h"
#include "pyapi/record_class.h"
#include "pyapi/ref.h"

namespace bcc::pyapi {

// How the argument of one parameter enters the request record.
struct RequestFill {
  static constexpr std::size_t kWholeRecord = std::numeric_limits<std::size_t>::max();
  // The index of the field the argument fills, or kWholeRecord for an argument that is a
  // record of the request's own class, copied whole.
  std::size_t field;
  // The parameter defaults to None: None, like a missing argument, leaves the field unset.
  // Otherwise only a missing argument does, and None is refused by the conversion.
  bool none_is_absent;
  // For a text field: the text it starts with, put before a converted text that does not.
  std::string_view prefix{};
};

// Fills `record`, a record of `descriptor`, from the arguments bound to `parameters`, one
// parameter after the other: a field by the conversion of its kind (`store_field`), a whole
// record as a copy of the argument's record. A failed conversion keeps its exception and
// gets the note naming the parameter.
void fill_request(const schema::RecordDesc& descriptor, void* record, const ParameterTable& parameters,
                  std::span<const RequestFill> fills, std::span<PyObject* const> bound);

// Converts the argument of `parameter` into the field named `field` of `record`, a record of
// `descriptor`, as the record class's constructor converts that field; a failed conversion
// gets the note naming the parameter. None is refused like any value of another type.
void store_argument(const schema::RecordDesc& descriptor, void* record, std::string_view field,
                    const char* parameter, PyObject* value);
template <class R>
void store_argument(R& record, std::string_view field, const char* parameter, PyObject* value) {
  store_argument(R::descriptor(), &record, field, parameter, value);
}

// A copy of the record held by a record argument: the instance-check TypeError for an object of
// another class (None included), RuntimeError "Already mutably borrowed" while a setter holds
// it, each with the note naming the parameter.
template <class R>
R record_argument(const char* parameter, PyObject* value) {
  R record;
  convert_argument(parameter, [&] { HeldRecordClass::of(R::descriptor()).copy_from_python(value, &record); });
  return record;
}
// The same for an argument that may be left out or None, which give none.
template <class R>
std::optional<R> optional_record_argument(const char* parameter, PyObject* value) {
  if (!is_given(value)) return std::nullopt;
  return record_argument<R>(parameter, value);
}

// A method that binds its arguments, fills a new `Request` from them and hands it to `Send`,
// the module's call of one operation (`Ref Send(PyObject* self, Request&& request)`, or one
// taking the request by reference or by value).
template <const auto& kParameters, const auto& kFills, class Request, auto Send>
Ref request_method(PyObject* self, FastcallArguments arguments) {
  const auto bound = bind(kParameters, arguments);
  Request request;
  fill_request(Request::descriptor(), &request, kParameters.table(), kFills, bound);
  return Send(self, std::move(request));
}

// A request method without parameters: it hands a new, empty `Request` to `Send`, which may
// fill it from the object.
template <class Request, auto Send>
Ref empty_request_method(PyObject* self) {
  return Send(self, Request{});
}

// Hand-written bodies behind declared parameters: `arguments[i]` is the argument bound to
// parameter i, null when it was not given.
using MethodBody = Ref (*)(PyObject* self, std::span<PyObject* const> arguments);
using ConstructorBody = Ref (*)(PyTypeObject* type, std::span<PyObject* const> arguments);

template <const auto& kParameters, MethodBody Body>
Ref bound_method(PyObject* self, FastcallArguments arguments) {
  const auto bound = bind(kParameters, arguments);
  return Body(self, bound);
}

template <const auto& kParameters, ConstructorBody Body>
Ref bound_constructor(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  const auto bound = bind(kParameters, args, kwargs);
  return Body(type, bound);
}

// A read-write property over the member `Member` of a class's `State`, converted as a record
// field of the plain kind `Kind` is: read under a shared borrow; written, once converted
// (the note names "value"), under the exclusive borrow.
template <class State, auto Member, schema::FieldKind Kind>
struct MemberProperty {
  using Value = std::remove_cvref_t<decltype(std::declval<State&>().*Member)>;

  static Ref get(PyObject* self, void*) {
    return read_value<State>(self, [](const State& state) { return scalar_object(state.*Member, Kind); });
  }
  static void set(PyObject* self, PyObject* value, void*) {
    Value converted = convert_argument("value", [&] { return extract_scalar<Value>(value, Kind); });
    write_value<State>(self, [&](State& state) { state.*Member = std::move(converted); });
  }
};

template <class State, auto Member, schema::FieldKind Kind>
PyGetSetDef member_property(const char* name) {
  using Property = MemberProperty<State, Member, Kind>;
  return property<&Property::get, &Property::set>(name);
}

}  // namespace bcc::pyapi
