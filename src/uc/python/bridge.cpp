/*
 * Turns client and record-layer failures into the module's Python exceptions, and fills the name
 * fields of request records. An API error raises the exception class chosen by its kind; every
 * other failure raises GenericError with the display text followed by the pretty debug form.
 * fill_names writes through the record descriptor, so it works for any request type.
 */
#include "uc/python/bridge.h"

#include "core/debug/debug_text.h"
#include "core/schema/access.h"
#include "uc/python/classes.gen.h"

namespace bcc::uc::python {
namespace {

using uc_client::ApiError;

pyapi::ExceptionClass& class_of(ApiError::Kind kind) {
  switch (kind) {
    case ApiError::Kind::InvalidParameter: return invalid_parameter_error_class;
    case ApiError::Kind::Unauthenticated: return unauthenticated_error_class;
    case ApiError::Kind::PermissionDenied: return permission_denied_error_class;
    case ApiError::Kind::NotFound: return not_found_error_class;
    case ApiError::Kind::AlreadyExists: return already_exists_error_class;
    case ApiError::Kind::RequestLimitExceeded: return request_limit_error_class;
    case ApiError::Kind::InternalError: return internal_server_error_class;
    case ApiError::Kind::TemporarilyUnavailable: return service_unavailable_error_class;
    case ApiError::Kind::Other: break;
  }
  // Reached for Other and for any value the switch does not list; those errors raise GenericError.
  return generic_error_class;
}

// "{display}\n\nDebug source:\n{pretty debug form}", raised as GenericError.
[[noreturn]] void raise_generic(const std::string& display, const std::string& debug) {
  pyapi::raise(generic_error_class.get(), display + "\n\nDebug source:\n" + debug);
}

}  // namespace

pyapi::ModuleRuntime uc_runtime{pyapi::ForkPolicy::kRefuseInChild, pyapi::BuildFailure::kValueError};

void raise_client_error(const uc_client::Error& error) {
  // An API error is raised with its own class and display text only, without a debug section.
  if (error.kind() == uc_client::Error::Kind::Api) {
    const ApiError& api = error.api_error();
    pyapi::raise(class_of(api.kind()).get(), api.display_text());
  }
  raise_generic(error.display_text(), error.debug_string(true));
}

void raise_proto_error(const uc_proto::Error& error) {
  std::string debug;
  // true selects the alternate form, matching the pretty debug text raise_client_error passes for
  // client errors.
  debug::Writer writer(debug, true);
  error.debug_text(writer);
  raise_generic(error.display_text(), debug);
}

void fill_names(const schema::RecordDesc& descriptor, void* request, std::span<const std::size_t> fields,
                std::span<const std::string> names) {
  auto set = [&](std::size_t field_index, std::string text) {
    const schema::FieldDesc& field = descriptor.fields[field_index];
    // The descriptor tells whether the field is stored as an optional string or as a plain string,
    // and the storage is written as that type.
    if (field.cardinality == schema::Cardinality::kOptional) {
      schema::storage<std::optional<std::string>>(request, field) = std::move(text);
    } else {
      schema::storage<std::string>(request, field) = std::move(text);
    }
  };
  // One field takes every name joined with ".", so catalog "main" and schema "default" give
  // "main.default"; with several fields each takes the name at its own index.
  if (fields.size() == 1) {
    std::string joined = names[0];
    for (std::size_t i = 1; i < names.size(); ++i) joined.append(".").append(names[i]);
    set(fields[0], std::move(joined));
    return;
  }
  for (std::size_t i = 0; i < fields.size(); ++i) set(fields[i], names[i]);
}

}  // namespace bcc::uc::python
