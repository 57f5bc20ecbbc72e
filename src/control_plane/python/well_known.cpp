// The Python classes of the protocol-buffer well-known types that control-plane records
// hold: `Timestamp` (seconds and nanos, both read-write) and `JsonValue` (one JSON value,
// built from JSON text and written back as JSON text). Neither defines equality or repr:
// their objects compare and hash by identity.
#include <string>

#include "control_plane/proto/records.gen.h"
#include "control_plane/python/classes.gen.h"
#include "core/json/record_reader.h"
#include "core/schema/json_writer.h"
#include "pyapi/arguments.h"
#include "pyapi/convert.h"
#include "pyapi/description.h"
#include "pyapi/entries.h"
#include "pyapi/instance.h"

namespace bcc::control_plane::python {
namespace {

// ----- Timestamp -----------------------------------------------------------------------

constexpr pyapi::Parameters<2> kTimestampNew{"Timestamp.__new__()", {"seconds", "nanos"}, 0};

// An argument left out is 0; None is refused by the integer conversion.
pyapi::Ref timestamp_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  auto bound = pyapi::bind(kTimestampNew, args, kwargs);
  Timestamp value;
  if (bound[0] != nullptr) value.seconds = pyapi::convert_argument("seconds", [&] { return pyapi::extract_int64(bound[0]); });
  if (bound[1] != nullptr) value.nanos = pyapi::convert_argument("nanos", [&] { return pyapi::extract_int32(bound[1]); });
  return pyapi::new_instance(type, std::move(value));
}

// The property of one number of the timestamp, converted as the constructor converts it.
template <auto Member, auto Extract>
struct TimestampNumber {
  static pyapi::Ref get(PyObject* self, void*) {
    return pyapi::read_value<Timestamp>(self, [](const Timestamp& value) { return pyapi::int_object(value.*Member); });
  }
  static void set(PyObject* self, PyObject* value, void*) {
    const auto number = pyapi::convert_argument("value", [&] { return Extract(value); });
    pyapi::write_value<Timestamp>(self, [&](Timestamp& held) { held.*Member = number; });
  }
};

using Seconds = TimestampNumber<&Timestamp::seconds, &pyapi::extract_int64>;
using Nanos = TimestampNumber<&Timestamp::nanos, &pyapi::extract_int32>;

PyGetSetDef timestamp_properties[] = {
    pyapi::property<&Seconds::get, &Seconds::set>("seconds"),
    pyapi::property<&Nanos::get, &Nanos::set>("nanos"),
    {},
};

const pyapi::ClassDescription timestamp_description{
    .qualified_name = "builtins.Timestamp",
    .doc = "Timestamp(seconds=0, nanos=0)\n--\n\nPython-visible `google.protobuf.Timestamp` value.",
    .layout = pyapi::instance_layout<Timestamp>,
    .construct = &pyapi::construct_entry<&timestamp_new>,
    .properties = timestamp_properties,
};

// ----- JsonValue -----------------------------------------------------------------------

constexpr pyapi::Parameters<1> kJsonValueNew{"JsonValue.__new__()", {"json"}, 1};

// Exactly one JSON value, whitespace around it allowed; a text that is not one raises
// ValueError with the reader's message and position.
pyapi::Ref json_value_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  auto bound = pyapi::bind(kJsonValueNew, args, kwargs);
  const std::string_view text = pyapi::convert_argument("json", [&] { return pyapi::text_view(bound[0]); });
  json::ReadResult<Value> value = json::read_json_body<Value>(text);
  if (!value) pyapi::raise(PyExc_ValueError, value.error().display_text().c_str());
  return pyapi::new_instance(type, std::move(*value));
}

// Compact JSON; a number that is NaN or infinite raises ValueError.
pyapi::Ref json_value_to_json(PyObject* self) {
  return pyapi::read_value<Value>(self, [](const Value& value) {
    std::string text;
    text.reserve(128);
    if (auto failure = schema::write_json_object(text, Value::descriptor(), &value, schema::JsonKeys::kJsonName)) {
      pyapi::raise(PyExc_ValueError, failure->c_str());
    }
    return pyapi::text_object(text);
  });
}

PyMethodDef json_value_methods[] = {
    pyapi::no_arguments_method<&json_value_to_json>("to_json", "to_json($self)\n--\n\n"),
    {},
};

const pyapi::ClassDescription json_value_description{
    .qualified_name = "builtins.JsonValue",
    .doc = "JsonValue(json)\n--\n\nPython-visible `google.protobuf.Value`, represented at construction as JSON.",
    .layout = pyapi::instance_layout<Value>,
    .construct = &pyapi::construct_entry<&json_value_new>,
    .methods = json_value_methods,
};

}  // namespace

pyapi::ClassObject timestamp_class{timestamp_description};
pyapi::ClassObject json_value_class{json_value_description};

namespace {

// Record fields of these types hold them through these classes.
pyapi::RecordValueClass<Timestamp, timestamp_class> timestamp_fields;
pyapi::RecordValueClass<Value, json_value_class> json_value_fields;

constexpr pyapi::description::RecordField kTimestampFields[] = {
    {"seconds", schema::FieldKind::kInt64, schema::Cardinality::kImplicit},
    {"nanos", schema::FieldKind::kInt32, schema::Cardinality::kImplicit},
};

}  // namespace

}  // namespace bcc::control_plane::python

BCC_DESCRIBE_FINAL_CLASS(bramblecrest_control_plane_client_py, Timestamp);
BCC_DESCRIBE_CONSTRUCTOR(bramblecrest_control_plane_client_py, Timestamp, {"seconds", "int", "0"},
                         {"nanos", "int", "0"});
BCC_DESCRIBE_RECORD_FIELD(bramblecrest_control_plane_client_py, Timestamp, seconds,
                          bcc::control_plane::python::kTimestampFields[0]);
BCC_DESCRIBE_RECORD_FIELD(bramblecrest_control_plane_client_py, Timestamp, nanos,
                          bcc::control_plane::python::kTimestampFields[1]);
BCC_DESCRIBE_FINAL_CLASS(bramblecrest_control_plane_client_py, JsonValue);
BCC_DESCRIBE_CONSTRUCTOR(bramblecrest_control_plane_client_py, JsonValue, {"json", "str"});
BCC_DESCRIBE_METHOD(bramblecrest_control_plane_client_py, JsonValue, to_json, "str");
