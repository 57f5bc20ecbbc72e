// The error of the Unity Catalog record layer, which the catalog URL parser and the
// operations built on the records report.
#pragma once

#include <string>
#include <variant>

#include "core/debug/debug_text.h"
#include "core/json/read_error.h"
#include "core/url/error.h"
#include "core/uuid/uuid.h"

namespace bcc::uc_proto {

class Error {
 public:
  enum class Kind {
    NotFound,
    AlreadyExists,
    InvalidTableLocation,
    InvalidArgument,
    Unauthenticated,
    InvalidIdentifier,
    Generic,
    Json,
    InvalidUrl,
    Conflict,
  };

  static Error not_found() { return Error(Kind::NotFound, std::monostate{}); }
  static Error already_exists() { return Error(Kind::AlreadyExists, std::monostate{}); }
  static Error conflict() { return Error(Kind::Conflict, std::monostate{}); }
  static Error invalid_table_location(std::string text) { return Error(Kind::InvalidTableLocation, std::move(text)); }
  static Error invalid_argument(std::string text) { return Error(Kind::InvalidArgument, std::move(text)); }
  static Error unauthenticated(std::string text) { return Error(Kind::Unauthenticated, std::move(text)); }
  static Error generic(std::string text) { return Error(Kind::Generic, std::move(text)); }
  static Error invalid_identifier(uuid::ParseError error) { return Error(Kind::InvalidIdentifier, std::move(error)); }
  static Error json(json::JsonReadError error) { return Error(Kind::Json, std::move(error)); }
  static Error invalid_url(url::ParseError error) { return Error(Kind::InvalidUrl, error); }

  Kind kind() const { return kind_; }
  // The text of InvalidTableLocation, InvalidArgument, Unauthenticated and Generic.
  const std::string& text() const { return std::get<std::string>(payload_); }
  const uuid::ParseError& identifier_error() const { return std::get<uuid::ParseError>(payload_); }
  const json::JsonReadError& json_error() const { return std::get<json::JsonReadError>(payload_); }
  url::ParseError url_error() const { return std::get<url::ParseError>(payload_); }

  // The message users read, such as "Invalid Argument: main".
  std::string display_text() const;
  // `InvalidArgument("main")`; in the alternate form the payload stands on its own line.
  void debug_text(debug::Writer& writer) const;

 private:
  using Payload = std::variant<std::monostate, std::string, uuid::ParseError, json::JsonReadError, url::ParseError>;

  Error(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

  Kind kind_;
  Payload payload_;
};

}  // namespace bcc::uc_proto
