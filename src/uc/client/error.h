// The error of every Unity Catalog REST operation, the API error kinds of the service, and
// the conversions through which transport failures and error replies become them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/debug/debug_text.h"
#include "core/json/read_error.h"
#include "core/url/error.h"
#include "http/errors.h"
#include "http/send.h"
#include "uc/proto/error.h"

namespace bcc::uc_client {

// The exception classes of the Delta sharing protocol, by name.
enum class DeltaErrorType {
  BadRequestException,
  InvalidParameterValueException,
  UnsupportedTableFormatException,
  NotAuthorizedException,
  PermissionDeniedException,
  NotFoundException,
  NoSuchCatalogException,
  NoSuchSchemaException,
  NoSuchTableException,
  AlreadyExistsException,
  CommitVersionConflictException,
  UpdateRequirementConflictException,
  ResourceExhaustedException,
  TooManyRequestsException,
  CommitStateUnknownException,
  InternalServerErrorException,
  NotImplementedException,
};

// The type's name, which is both its display and its debug text.
std::string_view display_text(DeltaErrorType type);

struct DeltaErrorModel {
  std::string message;
  DeltaErrorType error_type = DeltaErrorType::BadRequestException;
  std::uint16_t code = 0;
  std::optional<std::string> stack;

  void debug_text(debug::Writer& writer) const;
};

// An error the service named by its "error_code", or any other error reply (`Other`).
class ApiError {
 public:
  enum class Kind {
    InvalidParameter,
    Unauthenticated,
    PermissionDenied,
    NotFound,
    AlreadyExists,
    RequestLimitExceeded,
    InternalError,
    TemporarilyUnavailable,
    Other,
  };

  // One of the kinds before `Other`, holding the service's message.
  static ApiError of_kind(Kind kind, std::string message) { return ApiError(kind, 0, {}, std::move(message)); }
  static ApiError other(std::uint16_t status, std::string error_code, std::string message) {
    return ApiError(Kind::Other, status, std::move(error_code), std::move(message));
  }

  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }
  // Kept by `Other` only.
  std::uint16_t status() const { return status_; }
  const std::string& error_code() const { return error_code_; }

  // "Resource not found: m", "API error 418: [C] m".
  std::string display_text() const;
  // `NotFound { message: "m" }`, `Other { status: 418, error_code: "C", message: "m" }`.
  void debug_text(debug::Writer& writer) const;

 private:
  ApiError(Kind kind, std::uint16_t status, std::string error_code, std::string message)
      : kind_(kind), status_(status), error_code_(std::move(error_code)), message_(std::move(message)) {}

  Kind kind_;
  std::uint16_t status_;
  std::string error_code_;
  std::string message_;
};

class Error {
 public:
  enum class Kind {
    Common,
    Delta,
    ClientError,
    MalformedResponse,
    MalformedUrl,
    RequestError,
    Api,
    Generic,
  };

  static Error common(uc_proto::Error source) { return Error(Kind::Common, std::move(source)); }
  static Error delta(DeltaErrorModel model) { return Error(Kind::Delta, std::move(model)); }
  static Error client_error(http::HttpError source) { return Error(Kind::ClientError, std::move(source)); }
  static Error malformed_response(json::JsonReadError source) {
    return Error(Kind::MalformedResponse, std::move(source));
  }
  static Error malformed_url(url::ParseError source) { return Error(Kind::MalformedUrl, source); }
  static Error request_error(http::ClientError source) { return Error(Kind::RequestError, std::move(source)); }
  static Error api(ApiError error) { return Error(Kind::Api, std::move(error)); }
  static Error generic(std::string text) { return Error(Kind::Generic, std::move(text)); }

  // The failure of a request sent through `http::send`: not found, already exists,
  // permission denied and unauthenticated become `Api` of that kind with the transport
  // error's display text as message; every other transport error becomes `ClientError`.
  static Error from_http_error(http::HttpError error);
  // The failure of a request sent through `http::send_raw`: a rejected reply is read by
  // `error_from_body`; the signer's error and failed exchanges become `ClientError`.
  static Error from_send_failure(http::SendFailure failure);

  Kind kind() const { return kind_; }
  const uc_proto::Error& common_error() const { return std::get<uc_proto::Error>(payload_); }
  const DeltaErrorModel& delta_error() const { return std::get<DeltaErrorModel>(payload_); }
  const http::HttpError& http_error() const { return std::get<http::HttpError>(payload_); }
  const json::JsonReadError& json_error() const { return std::get<json::JsonReadError>(payload_); }
  url::ParseError url_error() const { return std::get<url::ParseError>(payload_); }
  const http::ClientError& request_error() const { return std::get<http::ClientError>(payload_); }
  const ApiError& api_error() const { return std::get<ApiError>(payload_); }
  const std::string& generic_text() const { return std::get<std::string>(payload_); }

  // "API error: Resource not found: m", "Malformed url: relative URL without a base".
  std::string display_text() const;
  // `Api(NotFound { message: "m" })`, `MalformedUrl { source: RelativeUrlWithoutBase }`.
  void debug_text(debug::Writer& writer) const;
  std::string debug_string(bool alternate = false) const;

 private:
  using Payload = std::variant<uc_proto::Error, DeltaErrorModel, http::HttpError, json::JsonReadError, url::ParseError,
                               http::ClientError, ApiError, std::string>;

  Error(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

  Kind kind_;
  Payload payload_;
};

// The `ApiError` of an error code, compared byte for byte with the eight codes the service
// names ("RESOURCE_NOT_FOUND" ...); any other code gives `Other` with the status.
ApiError parse_error_code(std::uint16_t status, std::string_view error_code, std::string message);

// The `Api` error of an error reply. A body holding {"error_code" (or "errorCode"),
// "message"} as an object, or the two texts as an array, gives the kind of its code with its
// message; any other body (absent, empty, not such a record) gives `Other` with the status,
// an empty code and the body's text as message.
Error error_from_body(std::uint16_t status, std::optional<std::string_view> body);

}  // namespace bcc::uc_client
