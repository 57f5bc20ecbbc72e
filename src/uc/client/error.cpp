/*
 * Turns the client's error values into display and debug text, and reads the service's error
 * replies into `ApiError`. Three tables indexed by enum value supply names, display prefixes and
 * service codes, so each must follow its enum's order. `error_from_body` reads a reply body
 * through `read_error_body`, which accepts an object or a two-element array, and then
 * `parse_error_code` turns the code into a kind. `from_http_error` and `from_send_failure` route
 * transport failures into `Api` or `ClientError`.
 */
#include "uc/client/error.h"

#include <array>

#include "core/json/reader.h"
#include "core/json/value.h"
#include "core/unicode/utf8.h"

namespace bcc::uc_client {
namespace {

// Indexed by the `DeltaErrorType` value, so the 17 names follow the enum's order one for one.
constexpr std::array<std::string_view, 17> kDeltaErrorTypeNames = {
    "BadRequestException",
    "InvalidParameterValueException",
    "UnsupportedTableFormatException",
    "NotAuthorizedException",
    "PermissionDeniedException",
    "NotFoundException",
    "NoSuchCatalogException",
    "NoSuchSchemaException",
    "NoSuchTableException",
    "AlreadyExistsException",
    "CommitVersionConflictException",
    "UpdateRequirementConflictException",
    "ResourceExhaustedException",
    "TooManyRequestsException",
    "CommitStateUnknownException",
    "InternalServerErrorException",
    "NotImplementedException",
};

struct ApiKindTexts {
  std::string_view name;
  std::string_view display_prefix;
  std::string_view error_code;  // the service's code for the kind; empty for Other
};

// Indexed by the `ApiError::Kind` value, with `Other` last; `parse_error_code` scans only the
// entries before it, so `Other`'s empty code is never compared.
constexpr ApiKindTexts kApiKindTexts[] = {
    {"InvalidParameter", "Invalid parameter: ", "INVALID_PARAMETER_VALUE"},
    {"Unauthenticated", "Unauthenticated: ", "UNAUTHENTICATED"},
    {"PermissionDenied", "Permission denied: ", "PERMISSION_DENIED"},
    {"NotFound", "Resource not found: ", "RESOURCE_NOT_FOUND"},
    {"AlreadyExists", "Resource already exists: ", "RESOURCE_ALREADY_EXISTS"},
    {"RequestLimitExceeded", "Request limit exceeded: ", "REQUEST_LIMIT_EXCEEDED"},
    {"InternalError", "Internal server error: ", "INTERNAL_ERROR"},
    {"TemporarilyUnavailable", "Temporarily unavailable: ", "TEMPORARILY_UNAVAILABLE"},
    {"Other", "", ""},
};

const ApiKindTexts& texts(ApiError::Kind kind) { return kApiKindTexts[static_cast<int>(kind)]; }

struct ErrorKindTexts {
  std::string_view name;
  std::string_view display_prefix;
};

// Indexed by the `Error::Kind` value; `Delta` has no prefix because `display_text` builds its
// whole text itself.
constexpr ErrorKindTexts kErrorKindTexts[] = {
    {"Common", "Common Error: "},
    {"Delta", ""},
    {"ClientError", "Client Error: "},
    {"MalformedResponse", "Malformed response: "},
    {"MalformedUrl", "Malformed url: "},
    {"RequestError", "libcurl error: "},
    {"Api", "API error: "},
    {"Generic", "Generic error: "},
};

const ErrorKindTexts& texts(Error::Kind kind) { return kErrorKindTexts[static_cast<int>(kind)]; }

// Reads a JSON string value into `out`; any other value fails.
bool read_text(json::Reader& reader, std::string& out) {
  // A number, null, object or array where a text is expected fails the whole body, which then
  // becomes `Other` carrying the raw text.
  if (reader.peek() != '"') return false;
  std::string_view text;
  if (!reader.read_string(text)) return false;
  out.assign(text);
  return true;
}

// {"error_code" or "errorCode": text, "message": text, other keys skipped}: each field
// exactly once.
bool read_error_object(json::Reader& reader, std::string& error_code, std::string& message) {
  bool has_code = false;
  bool has_message = false;
  // Both key spellings share `has_code`, so a body giving "error_code" and "errorCode" counts as a
  // duplicate and fails.
  bool read = json::read_members(reader, [&](std::string_view key) {
    if (key == "error_code" || key == "errorCode") {
      if (has_code) return false;
      has_code = true;
      return reader.read_colon() && read_text(reader, error_code);
    }
    if (key == "message") {
      if (has_message) return false;
      has_message = true;
      return reader.read_colon() && read_text(reader, message);
    }
    json::Value skipped;  // read, not skipped, so that its nesting counts against the budget
    return reader.read_colon() && json::read_value(reader, skipped);
  });
  // A body missing either field is not an error record, even if everything in it was readable.
  return read && has_code && has_message;
}

// [error_code, message]: exactly two texts.
bool read_error_array(json::Reader& reader, std::string& error_code, std::string& message) {
  // `has_element` turns false when the array closes early, so `[]` and `["C"]` fail; a third
  // element makes `end_array` fail. `["RESOURCE_NOT_FOUND","m"]` gives code and message.
  bool first = true;
  bool has_element = false;
  return reader.next_element(first, has_element) && has_element && read_text(reader, error_code) &&
         reader.next_element(first, has_element) && has_element && read_text(reader, message) &&
         reader.end_array();
}

bool read_error_body(std::string_view body, std::string& error_code, std::string& message) {
  json::Reader reader(body);
  // Only an object or an array can hold an error record; anything else fails before any nesting is
  // entered.
  int opening = reader.peek();
  if (opening != '{' && opening != '[') return false;
  if (!reader.enter()) return false;
  reader.advance();
  bool read = opening == '{' ? read_error_object(reader, error_code, message)
                             : read_error_array(reader, error_code, message);
  // The read counts only if `finish_body` also succeeds on what follows the closing bracket.
  return read && reader.finish_body();
}

}  // namespace

std::string_view display_text(DeltaErrorType type) { return kDeltaErrorTypeNames[static_cast<int>(type)]; }

void DeltaErrorModel::debug_text(debug::Writer& writer) const {
  writer.record("DeltaErrorModel")
      .field("message", [this](debug::Writer& w) { w.quoted(message); })
      .field("error_type", [this](debug::Writer& w) { w.raw(uc_client::display_text(error_type)); })
      .field("code", [this](debug::Writer& w) { w.unsigned_integer(code); })
      .field("stack",
             [this](debug::Writer& w) {
               if (stack) {
                 w.some([this](debug::Writer& inner) { inner.quoted(*stack); });
               } else {
                 w.none();
               }
             })
      .finish();
}

std::string ApiError::display_text() const {
  // `Other` shows its status and code, e.g. status 418, code "C" and message "m" give "API error
  // 418: [C] m".
  if (kind_ != Kind::Other) return std::string(texts(kind_).display_prefix) + message_;
  return "API error " + std::to_string(status_) + ": [" + error_code_ + "] " + message_;
}

void ApiError::debug_text(debug::Writer& writer) const {
  // Every kind prints its message; `Other` also prints status and code, since only it keeps them.
  auto record = writer.record(texts(kind_).name);
  if (kind_ == Kind::Other) {
    record.field("status", [this](debug::Writer& w) { w.unsigned_integer(status_); })
        .field("error_code", [this](debug::Writer& w) { w.quoted(error_code_); });
  }
  record.field("message", [this](debug::Writer& w) { w.quoted(message_); }).finish();
}

ApiError parse_error_code(std::uint16_t status, std::string_view error_code, std::string message) {
  // A linear, byte-for-byte scan over the codes before `Other`, so "resource_not_found" matches
  // nothing and becomes `Other`.
  for (int kind = 0; kind < static_cast<int>(ApiError::Kind::Other); ++kind) {
    if (kApiKindTexts[kind].error_code == error_code) {
      return ApiError::of_kind(static_cast<ApiError::Kind>(kind), std::move(message));
    }
  }
  return ApiError::other(status, std::string(error_code), std::move(message));
}

Error error_from_body(std::uint16_t status, std::optional<std::string_view> body) {
  // An absent body is read as empty text, which fails at `peek` and yields `Other` with an empty
  // message.
  std::string_view text = body.value_or(std::string_view());
  std::string error_code;
  std::string message;
  if (read_error_body(text, error_code, message)) {
    return Error::api(parse_error_code(status, error_code, std::move(message)));
  }
  // `decode_lossy` keeps a body that is not a record displayable even when it is not valid UTF-8.
  return Error::api(ApiError::other(status, "", unicode::decode_lossy(text)));
}

Error Error::from_http_error(http::HttpError error) {
  using HttpKind = http::HttpError::Kind;
  std::optional<ApiError::Kind> api_kind;
  // Only these four transport kinds become `Api`; the status is dropped and the transport error's
  // display text becomes the message.
  switch (error.kind()) {
    case HttpKind::NotFound: api_kind = ApiError::Kind::NotFound; break;
    case HttpKind::AlreadyExists: api_kind = ApiError::Kind::AlreadyExists; break;
    case HttpKind::PermissionDenied: api_kind = ApiError::Kind::PermissionDenied; break;
    case HttpKind::Unauthenticated: api_kind = ApiError::Kind::Unauthenticated; break;
    default: break;
  }
  if (api_kind) return Error::api(ApiError::of_kind(*api_kind, error.display_text()));
  return Error::client_error(std::move(error));
}

Error Error::from_send_failure(http::SendFailure failure) {
  const http::RetryError* retry = failure.retry_error();
  // A failure without a retry error carries the error from preparing the request, which becomes
  // `ClientError`.
  if (retry == nullptr) return Error::client_error(*failure.prepare_error());
  using RetryKind = http::RetryError::Kind;
  // A client or server rejection carries the reply's status and body, which are read as an error
  // reply.
  if (retry->kind() == RetryKind::Client || retry->kind() == RetryKind::Server) {
    return error_from_body(retry->status(), retry->body());
  }
  // Other retry outcomes that still settled on a status give `Other` with that status, an empty
  // code and an empty message.
  if (auto status = retry->decisive_status()) return error_from_body(*status, std::nullopt);
  return Error::client_error(std::move(failure).into_http_error());
}

std::string Error::display_text() const {
  // Every case but `Delta` starts from the kind's prefix.
  std::string out(texts(kind_).display_prefix);
  switch (kind_) {
    case Kind::Common: return out + common_error().display_text();
    case Kind::Delta: {
      const DeltaErrorModel& model = delta_error();
      return "Delta API error " + std::to_string(model.code) + ": [" +
             std::string(uc_client::display_text(model.error_type)) + "] " + model.message;
    }
    case Kind::ClientError: return out + http_error().display_text();
    case Kind::MalformedResponse: return out + json_error().display_text();
    case Kind::MalformedUrl: return out.append(url::display_text(url_error()));
    case Kind::RequestError: return out + request_error().display_text();
    case Kind::Api: return out + api_error().display_text();
    // Reached by `Generic`, the only kind not named above.
    default: return out + generic_text();
  }
}

void Error::debug_text(debug::Writer& writer) const {
  auto print_payload = [this](debug::Writer& w) {
    switch (kind_) {
      case Kind::Common: common_error().debug_text(w); break;
      case Kind::Delta: delta_error().debug_text(w); break;
      case Kind::ClientError: http_error().debug_text(w); break;
      case Kind::MalformedResponse: json_error().debug_text(w); break;
      case Kind::MalformedUrl: w.raw(url::debug_name(url_error())); break;
      case Kind::RequestError: request_error().debug_text(w); break;
      case Kind::Api: api_error().debug_text(w); break;
      case Kind::Generic: w.quoted(generic_text()); break;
    }
  };
  std::string_view name = texts(kind_).name;
  // The four kinds that wrap another error print as a record with a `source` field; the rest print
  // as a one-item tuple, e.g. `Api(NotFound { message: "m" })`.
  switch (kind_) {
    case Kind::Common:
    case Kind::ClientError:
    case Kind::MalformedResponse:
    case Kind::MalformedUrl: writer.record(name).field("source", print_payload).finish(); break;
    default: writer.tuple(name).item(print_payload).finish(); break;
  }
}

std::string Error::debug_string(bool alternate) const {
  // `alternate` is passed straight to `to_debug_string`, which picks the output form.
  return debug::to_debug_string([this](debug::Writer& writer) { debug_text(writer); }, alternate);
}

}  // namespace bcc::uc_client
