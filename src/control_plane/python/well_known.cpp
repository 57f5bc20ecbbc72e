// The bodies of the Python classes of the protocol-buffer well-known types that control-plane
// records hold (declared in schema/control_plane/well_known.schema): `Timestamp`, seconds and
// nanos, and `JsonValue`, one JSON value built from JSON text and written back as JSON text.
// Neither defines equality or repr: their objects compare and hash by identity.
#include <cstdint>
#include <string>

#include "control_plane/proto/records.gen.h"
#include "control_plane/python/classes.gen.h"
#include "core/schema/json_reader.h"
#include "core/schema/json_writer.h"
#include "pyapi/arguments.h"
#include "pyapi/convert.h"
#include "pyapi/instance.h"

namespace bcc::control_plane::python {

// An argument left out is 0; None is refused by the integer conversion.
pyapi::Ref new_timestamp(PyTypeObject* type, std::int64_t seconds, std::int32_t nanos) {
  Timestamp value;
  value.seconds = seconds;
  value.nanos = nanos;
  return pyapi::new_instance(type, std::move(value));
}

// Exactly one JSON value, whitespace around it allowed; a text that is not one raises
// ValueError with the reader's message and position.
pyapi::Ref new_json_value(PyTypeObject* type, std::string text) {
  json::ReadResult<Value> value = schema::read_json_body<Value>(text);
  if (!value) pyapi::raise(PyExc_ValueError, value.error().display_text());
  return pyapi::new_instance(type, std::move(*value));
}

// Compact JSON; a number that is NaN or infinite raises ValueError.
pyapi::Ref json_value_to_json(PyObject* self) {
  return pyapi::read_value<Value>(self, [](const Value& value) {
    std::string text;
    text.reserve(128);
    if (auto failure = schema::write_json_object(text, Value::descriptor(), &value, schema::JsonKeys::kJsonName)) {
      pyapi::raise(PyExc_ValueError, *failure);
    }
    return pyapi::text_object(text);
  });
}

namespace {

// Record fields of these types hold them through these classes.
pyapi::RecordValueClass<Timestamp, timestamp_class> timestamp_fields;
pyapi::RecordValueClass<Value, json_value_class> json_value_fields;

}  // namespace

}  // namespace bcc::control_plane::python
