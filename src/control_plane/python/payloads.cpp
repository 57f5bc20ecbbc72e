// The module functions of schema/control_plane/client.schema that work without a client: the
// protocol-buffer codecs of Call, Execution and ExecutionValue, and the JSON bodies of four
// requests. They hold the interpreter lock throughout and use no runtime.
#include <optional>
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

// The payload is decoded straight into the record of the object returned, which no other code
// sees before it is complete; a payload that fails to decode drops the object.
template <class R>
pyapi::Ref decode(pyapi::RecordClass& record_class, std::string_view bytes) {
  pyapi::Ref object = pyapi::new_default_instance<R>(record_class.class_object().type_object_or_panic());
  R& record = pyapi::instance_of<R>(object.get()).value;
  if (auto error = schema::merge_payload(R::descriptor(), &record, bytes)) raise_invalid_payload(error->message());
  return object;
}

// The record is encoded where it lies, under the argument object's shared borrow (held for the
// call): no setter can change it meanwhile, so no copy is needed. Its bytes are written straight
// into the `bytes` object returned, made at their exact size.
template <class R>
pyapi::Ref encode(const R& record) {
  schema::MeasuredPayload payload(R::descriptor(), &record);
  if (payload.too_large()) pyapi::raise(PyExc_ValueError, proto::PayloadTooLarge{}.message());
  pyapi::Ref bytes = pyapi::result_object(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(payload.size())));
  payload.write(PyBytes_AS_STRING(bytes.get()));
  return bytes;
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

pyapi::Ref decode_call(PyObject*, std::string_view payload) { return decode<Call>(call_class, payload); }

pyapi::Ref decode_execution_spec(PyObject*, std::string_view payload) {
  return decode<Execution>(execution_class, payload);
}

pyapi::Ref decode_execution_value(PyObject*, std::string_view payload) {
  return decode<ExecutionValue>(execution_value_class, payload);
}

pyapi::Ref encode_call(PyObject*, const Call& call) { return encode(call); }

pyapi::Ref encode_execution_spec(PyObject*, const Execution& spec) { return encode(spec); }

pyapi::Ref encode_execution_value(PyObject*, const ExecutionValue& value) { return encode(value); }

// ---- Request bodies -------------------------------------------------------------------

pyapi::Ref encode_create_call_request(PyObject*, std::string run, Call call) {
  CreateCallRequest request{.run = std::move(run)};
  request.call = std::move(call);
  return body_bytes(request);
}

pyapi::Ref encode_create_attempt_request(PyObject*, std::string call, Attempt attempt) {
  CreateAttemptRequest request{.call = std::move(call)};
  request.attempt = std::move(attempt);
  return body_bytes(request);
}

pyapi::Ref encode_complete_attempt_request(PyObject*, std::string name, std::string invocation_id,
                                           std::optional<ExecutionValue> output, std::optional<std::string> error) {
  CompleteAttemptRequest request{.name = std::move(name), .invocation_id = std::move(invocation_id)};
  AttemptOutcome outcome = attempt_outcome(std::move(output), std::move(error));
  if (auto* output = std::get_if<ExecutionValue>(&outcome)) {
    request.set_output(std::move(*output));
  } else {
    request.set_error(std::move(std::get<std::string>(outcome)));
  }
  return body_bytes(request);
}

pyapi::Ref encode_mark_attempt_claimed_request(PyObject*, std::string name, std::string invocation_id) {
  MarkAttemptClaimedRequest request{.name = std::move(name), .invocation_id = std::move(invocation_id)};
  return body_bytes(request);
}

}  // namespace bcc::control_plane::python
