// The module functions of schema/control_plane/client.schema that work without a client: the
// protocol-buffer codecs of Call, Execution and ExecutionValue, and the JSON bodies of four
// requests. They hold the interpreter lock throughout and use no runtime.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "control_plane/proto/json.h"
#include "control_plane/python/bridge.h"
#include "control_plane/python/classes.gen.h"
#include "core/schema/json_writer.h"
#include "core/schema/proto_codec.h"
#include "pyapi/arguments.h"
#include "pyapi/convert.h"
#include "pyapi/instance.h"
#include "pyapi/methods.h"

namespace bcc::control_plane::python {
namespace {

constexpr std::string_view kInvalidPayload = "invalid Call execution payload: ";

[[noreturn]] void raise_invalid_payload(const std::string& reason) {
  pyapi::raise(PyExc_ValueError, std::string(kInvalidPayload) + reason);
}

// A `bytes` argument (or subclass), read where it lies.
std::string_view payload_argument(PyObject* value) {
  if (!PyBytes_Check(value)) {
    pyapi::convert_argument("payload", [&] { pyapi::raise_type_mismatch(value, "bytes"); });
  }
  return {PyBytes_AS_STRING(value), static_cast<std::size_t>(PyBytes_GET_SIZE(value))};
}

// The payload is decoded straight into the record of the object returned, which no other code
// sees before it is complete; a payload that fails to decode drops the object.
template <class R>
pyapi::Ref decode(pyapi::RecordClass& record_class, PyObject* payload) {
  std::string_view bytes = payload_argument(payload);
  pyapi::Ref object = pyapi::new_default_instance<R>(record_class.class_object().type_object_or_panic());
  R& record = pyapi::instance_of<R>(object.get()).value;
  if (auto error = schema::merge_payload(R::descriptor(), &record, bytes)) raise_invalid_payload(error->message());
  return object;
}

// The record is encoded where it lies, under the object's shared borrow: no setter can change
// it meanwhile, so no copy is needed. Its bytes are written straight into the `bytes` object
// returned, made at their exact size.
template <class R>
pyapi::Ref encode(pyapi::RecordClass& record_class, const char* parameter, PyObject* value) {
  auto encoded = pyapi::convert_argument(parameter, [&] {
    return pyapi::read_record<R>(record_class, value, [](const R& record) -> std::optional<pyapi::Ref> {
      schema::MeasuredPayload payload(R::descriptor(), &record);
      if (payload.too_large()) return std::nullopt;
      pyapi::Ref bytes = pyapi::result_object(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(payload.size())));
      payload.write(PyBytes_AS_STRING(bytes.get()));
      return bytes;
    });
  });
  if (!encoded) pyapi::raise(PyExc_ValueError, proto::PayloadTooLarge{}.message());
  return std::move(*encoded);
}

// The request record as its JSON body: compact, lowerCamelCase keys, defaults left out.
template <class R>
pyapi::Ref body_bytes(const R& request) {
  std::string body;
  body.reserve(128);
  if (auto failure = schema::write_json_object(body, R::descriptor(), &request, kRequestKeys)) {
    raise_invalid_payload(*failure);
  }
  return pyapi::bytes_object(body);
}

}  // namespace

// ---- Payload codecs -------------------------------------------------------------------

pyapi::Ref decode_call(PyObject*, std::span<PyObject* const> arguments) {
  return decode<Call>(call_class, arguments[0]);
}

pyapi::Ref decode_execution_spec(PyObject*, std::span<PyObject* const> arguments) {
  return decode<Execution>(execution_class, arguments[0]);
}

pyapi::Ref decode_execution_value(PyObject*, std::span<PyObject* const> arguments) {
  return decode<ExecutionValue>(execution_value_class, arguments[0]);
}

pyapi::Ref encode_call(PyObject*, std::span<PyObject* const> arguments) {
  return encode<Call>(call_class, "call", arguments[0]);
}

pyapi::Ref encode_execution_spec(PyObject*, std::span<PyObject* const> arguments) {
  return encode<Execution>(execution_class, "spec", arguments[0]);
}

pyapi::Ref encode_execution_value(PyObject*, std::span<PyObject* const> arguments) {
  return encode<ExecutionValue>(execution_value_class, "value", arguments[0]);
}

// ---- Request bodies -------------------------------------------------------------------

pyapi::Ref encode_create_call_request(PyObject*, std::span<PyObject* const> arguments) {
  CreateCallRequest request{.run = pyapi::text_argument("run", arguments[0])};
  request.call = pyapi::record_argument<Call>("call", arguments[1]);
  return body_bytes(request);
}

pyapi::Ref encode_create_attempt_request(PyObject*, std::span<PyObject* const> arguments) {
  CreateAttemptRequest request{.call = pyapi::text_argument("call", arguments[0])};
  request.attempt = pyapi::record_argument<Attempt>("attempt", arguments[1]);
  return body_bytes(request);
}

pyapi::Ref encode_complete_attempt_request(PyObject*, std::span<PyObject* const> arguments) {
  CompleteAttemptRequest request{.name = pyapi::text_argument("name", arguments[0]),
                                 .invocation_id = pyapi::text_argument("invocation_id", arguments[1])};
  AttemptOutcome outcome = attempt_outcome(arguments[2], arguments[3]);
  if (auto* output = std::get_if<ExecutionValue>(&outcome)) {
    request.set_output(std::move(*output));
  } else {
    request.set_error(std::move(std::get<std::string>(outcome)));
  }
  return body_bytes(request);
}

pyapi::Ref encode_mark_attempt_claimed_request(PyObject*, std::span<PyObject* const> arguments) {
  MarkAttemptClaimedRequest request{.name = pyapi::text_argument("name", arguments[0]),
                                    .invocation_id = pyapi::text_argument("invocation_id", arguments[1])};
  return body_bytes(request);
}

}  // namespace bcc::control_plane::python
