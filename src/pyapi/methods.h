// The shapes of the methods, constructors and properties that the generator declares from
// the schema (schema/README.md): a method whose arguments fill a request record that one
// operation sends (or a hand-written body takes), methods and constructors whose hand-written
// bodies take the arguments converted by the declared kinds, and properties over a member of a
// class's state.
#pragma once

#include <array>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/schema/descriptor.h"
#include "pyapi/arguments.h"
#include "pyapi/borrow.h"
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

// A method that binds its arguments, fills a new `Request` from them and hands it to `Send`,
// the module's call of one operation or a hand-written body (`Ref Send(PyObject* self, Request&&
// request)`, or one taking the request by reference or by value).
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

// ---- Hand-written bodies: arguments converted by their declared kinds ---------------------
//
// A kind converts the argument bound to one parameter into the `Value` held for the call
// (`convert`); the body receives each value moved in, a view or a reference converting from it
// where the value is borrowed. The arguments are converted in parameter order; the first
// failure keeps its exception, gets the note naming the parameter and ends the call, and the
// values converted before it are released.

// A plain value, converted as a record field of the kind `Kind` is.
template <class V, schema::FieldKind Kind>
struct ScalarKind {
  using Value = V;
  static Value convert(PyObject* argument) { return extract_scalar<V>(argument, Kind); }
};

// A `bytes` object (or subclass), read where it lies: it cannot change while the call runs.
struct BytesObjectKind {
  using Value = std::string_view;
  static Value convert(PyObject* argument) {
    if (!PyBytes_Check(argument)) raise_type_mismatch(argument, "bytes");
    return {PyBytes_AS_STRING(argument), static_cast<std::size_t>(PyBytes_GET_SIZE(argument))};
  }
};

// A `bytes` object read where it lies, or any other data `extract_bytes` takes, copied.
struct BytesKind {
  class Value {
   public:
    explicit Value(PyObject* bytes) : bytes_(bytes) {}
    explicit Value(std::string copied) : copied_(std::move(copied)) {}
    operator std::string_view() const;  // the body's view
   private:
    PyObject* bytes_ = nullptr;
    std::string copied_;
  };
  static Value convert(PyObject* argument);
};

// A copy of the record held by a record argument: the instance-check TypeError for an object
// of another class (None included), RuntimeError "Already mutably borrowed" while a setter
// holds it.
template <class R>
struct RecordKind {
  using Value = R;
  static Value convert(PyObject* argument) {
    R record;
    HeldRecordClass::of(R::descriptor()).copy_from_python(argument, &record);
    return record;
  }
};

// The record held by an argument of `Class`, read where it lies under the object's shared
// borrow, held until the call ends (the same refusals as a copy's). For a body that keeps the
// interpreter lock throughout.
template <class R, RecordClass& Class>
struct BorrowedRecordKind {
  class Value {
   public:
    Value(SharedBorrow borrow, const R& record) : borrow_(std::move(borrow)), record_(&record) {}
    operator const R&() const { return *record_; }
   private:
    SharedBorrow borrow_;
    const R* record_;
  };
  static Value convert(PyObject* argument) {
    Class.class_object().downcast(argument);
    Instance<R>& held = instance_of<R>(argument);
    return Value(SharedBorrow(held.borrow), held.value);
  }
};

// A sequence of values of the kind `Item`, taken as `extract_list` takes it.
template <class Item>
struct ListKind {
  using Value = std::vector<typename Item::Value>;
  static Value convert(PyObject* argument) {
    return extract_list(argument, [](PyObject* item) { return Item::convert(item); });
  }
};

// `default=None`: None, like a missing argument, gives none.
template <class Kind>
struct NoneIsAbsent {
  using Value = std::optional<typename Kind::Value>;
  static Value convert(PyObject* argument) {
    if (!is_given(argument)) return std::nullopt;
    return Kind::convert(argument);
  }
};

// `default=False`, `default=0`: a missing argument is the value's default; None is refused.
template <class Kind>
struct MissingIsDefault {
  using Value = typename Kind::Value;
  static Value convert(PyObject* argument) { return argument == nullptr ? Value{} : Kind::convert(argument); }
};

// `default=...`: a missing argument gives none, for the body to default; None is refused.
template <class Kind>
struct MissingIsAbsent {
  using Value = std::optional<typename Kind::Value>;
  static Value convert(PyObject* argument) {
    if (argument == nullptr) return std::nullopt;
    return Kind::convert(argument);
  }
};

// Converts the bound arguments by their kinds and hands the values to `Body` after `receiver`.
template <auto Body, class... Kinds, class Receiver, std::size_t N>
Ref call_with_converted(const Parameters<N>& parameters, Receiver receiver, const std::array<PyObject*, N>& bound) {
  static_assert(sizeof...(Kinds) == N, "one kind per parameter");
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    // A braced list converts in order, and destroys what it converted when a later one fails.
    std::tuple<typename Kinds::Value...> values{
        convert_argument(parameters.names[I], [&] { return Kinds::convert(bound[I]); })...};
    return Body(receiver, std::move(std::get<I>(values))...);
  }(std::index_sequence_for<Kinds...>{});
}

// A method or module function whose hand-written body takes its arguments converted by the
// declared kinds.
template <const auto& kParameters, auto Body, class... Kinds>
Ref converted_method(PyObject* self, FastcallArguments arguments) {
  const auto bound = bind(kParameters, arguments);
  return call_with_converted<Body, Kinds...>(kParameters, self, bound);
}

// The same for a constructor, whose body takes the type first.
template <const auto& kParameters, auto Body, class... Kinds>
Ref converted_constructor(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  const auto bound = bind(kParameters, args, kwargs);
  return call_with_converted<Body, Kinds...>(kParameters, type, bound);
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
