/*
 * Implements the client, retry and transport errors and the mapping between them. The retry loop
 * produces `RetryError`s. `error_from_retry` wraps each one in an `HttpError` whose kind follows
 * the HTTP status. Display texts concatenate a fixed prefix with the cause's text. Debug texts go
 * through `debug::Writer` records and tuples. `source()` exposes each payload, so a caller can
 * walk from an `HttpError` down to a libcurl error.
 */
#include "http/errors.h"

#include "http/status.h"

namespace bcc::http {

namespace {

// A present body is written in the writer's some form with a quoted value; an absent body is
// written as none.
void write_optional_body(debug::Writer& writer, const std::optional<std::string>& body) {
  if (body) {
    writer.some([&](debug::Writer& inner) { inner.quoted(*body); });
  } else {
    writer.none();
  }
}

struct SourceVariant {
  HttpError::Kind kind;
  const char* name;
  const char* prefix;
};

// Holds the seven status-mapped `HttpError` kinds, so display and debug text share one name and
// one prefix per kind. `source_variant` returns null for any kind not listed here, and the callers
// then fall through to their switch.
constexpr SourceVariant kSourceVariants[] = {
    {HttpError::Kind::Generic, "Generic", "Generic error: "},
    {HttpError::Kind::NotFound, "NotFound", "Object not found: "},
    {HttpError::Kind::AlreadyExists, "AlreadyExists", "Object at location already exists: "},
    {HttpError::Kind::Precondition, "Precondition", "Request precondition failure: "},
    {HttpError::Kind::NotModified, "NotModified", "Object not modified: "},
    {HttpError::Kind::PermissionDenied, "PermissionDenied",
     "The operation lacked the necessary privileges to complete: "},
    {HttpError::Kind::Unauthenticated, "Unauthenticated", "The operation lacked valid authentication credentials: "},
};

const SourceVariant* source_variant(HttpError::Kind kind) {
  for (const auto& variant : kSourceVariants)
    if (variant.kind == kind) return &variant;
  return nullptr;
}

// Indexed by the integer value of `ClientError::Kind`, so this list must keep the enumerators'
// order.
constexpr const char* kClientErrorKindNames[] = {"Builder", "Connect", "Request", "Body", "Redirect", "Status"};

}  // namespace

// ClientError

ClientError ClientError::builder(std::string detail, SharedError cause) {
  // Builder errors carry no URL, so `url_` stays empty and the debug text omits its url field.
  ClientError error(Kind::Builder, "", std::move(detail));
  error.cause_ = std::move(cause);
  return error;
}

ClientError ClientError::transfer(Kind kind, std::string_view url, int curl_code, int os_errno, std::string detail) {
  ClientError error(kind, url, std::move(detail));
  error.curl_code_ = curl_code;
  error.os_errno_ = os_errno;
  return error;
}

ClientError ClientError::status_error(std::uint16_t status, std::string_view url) {
  ClientError error(Kind::Status, url, "");
  error.status_ = status;
  return error;
}

// `status_` stays 0 for every other kind, so only a `Status` error reports one.
std::optional<std::uint16_t> ClientError::status() const {
  if (kind_ == Kind::Status) return status_;
  return std::nullopt;
}

std::string ClientError::display_text() const {
  const std::string for_url = " for url (" + url_ + ")";
  switch (kind_) {
    case Kind::Builder: return "builder error: " + detail_;
    case Kind::Connect: return "error connecting" + for_url + ": " + detail_;
    case Kind::Request: return "error sending request" + for_url + ": " + detail_;
    case Kind::Body: return "error reading the reply body" + for_url + ": " + detail_;
    case Kind::Redirect: return "error following a redirect" + for_url + ": " + detail_;
    case Kind::Status:
      // Any status from 500 up reads as a server error, and anything below as a client error. For
      // example, 404 gives "HTTP client error " plus `status_text(404)` plus the redacted URL.
      return std::string(status_ >= 500 ? "HTTP server error " : "HTTP client error ") + status_text(status_) +
             for_url;
  }
  return detail_;
}

void ClientError::debug_text(debug::Writer& writer) const {
  // Only `kind` is always written; every other field appears only when set: a non-empty URL, the
  // status of a `Status` error, nonzero curl or OS codes, a non-empty detail, a cause.
  auto record = writer.record("ClientError");
  record.field("kind", [&](debug::Writer& w) { w.raw(kClientErrorKindNames[static_cast<int>(kind_)]); });
  if (!url_.empty()) record.field("url", [&](debug::Writer& w) { w.quoted(url_); });
  if (kind_ == Kind::Status) record.field("status", [&](debug::Writer& w) { w.unsigned_integer(status_); });
  if (curl_code_ != 0) record.field("curl_code", [&](debug::Writer& w) { w.integer(curl_code_); });
  if (os_errno_ != 0) record.field("os_errno", [&](debug::Writer& w) { w.integer(os_errno_); });
  if (!detail_.empty()) record.field("detail", [&](debug::Writer& w) { w.quoted(detail_); });
  if (cause_) record.field("source", [&](debug::Writer& w) { cause_->debug_text(w); });
  record.finish();
}

// RetryError

RetryError RetryError::bare_redirect() { return RetryError(Kind::BareRedirect); }

RetryError RetryError::client(std::uint16_t status, std::optional<std::string> body) {
  RetryError error(Kind::Client);
  error.status_ = status;
  error.body_ = std::move(body);
  return error;
}

RetryError RetryError::server(std::uint16_t status, std::optional<std::string> body) {
  // Builds through `client` to share the status and body setup, then switches the kind.
  RetryError error = client(status, std::move(body));
  error.kind_ = Kind::Server;
  return error;
}

RetryError RetryError::request_failed(std::uint64_t retries, std::uint64_t max_retries, Duration elapsed,
                                      Duration retry_timeout, std::shared_ptr<const ClientError> source) {
  RetryError error(Kind::RequestFailed);
  error.retries_ = retries;
  error.max_retries_ = max_retries;
  error.elapsed_ = elapsed;
  error.retry_timeout_ = retry_timeout;
  error.source_ = std::move(source);
  return error;
}

RetryError RetryError::transport(SharedError source) {
  RetryError error(Kind::Transport);
  error.source_ = std::move(source);
  return error;
}

std::optional<std::uint16_t> RetryError::decisive_status() const {
  switch (kind_) {
    case Kind::Client:
    case Kind::Server: return status_;
    case Kind::RequestFailed:
      // A `RequestFailed` has a decisive status only when its source is a `ClientError` of kind
      // `Status`. A connect or body failure gives none and therefore maps to `Generic`.
      if (const auto* client = dynamic_cast<const ClientError*>(source_.get())) return client->status();
      return std::nullopt;
    default: return std::nullopt;
  }
}

std::string RetryError::display_text() const {
  switch (kind_) {
    case Kind::BareRedirect:
      return "Received redirect without LOCATION, this normally indicates an incorrectly configured region";
    case Kind::Server:
      return "Server error, body contains Error, with status " + status_text(status_) + ": " +
             body_.value_or("No Body");
    case Kind::Client: return "Client error with status " + status_text(status_) + ": " + body_.value_or("No Body");
    case Kind::RequestFailed:
      // `RequestFailed` and `Transport` dereference `source_`, so their factories must be given
      // one. For example: "Error after 3 retries in 2.5s, max_retries:10, retry_timeout:180s,
      // source:..." followed by the source's text.
      return "Error after " + std::to_string(retries_) + " retries in " + duration_text(elapsed_) +
             ", max_retries:" + std::to_string(max_retries_) + ", retry_timeout:" + duration_text(retry_timeout_) +
             ", source:" + source_->display_text();
    case Kind::Transport: return "Transport error: " + source_->display_text();
  }
  return {};
}

void RetryError::debug_text(debug::Writer& writer) const {
  // Shared by the `RequestFailed` and `Transport` records; it too needs a non-null source.
  const auto source = [&](debug::Writer& w) { source_->debug_text(w); };
  switch (kind_) {
    case Kind::BareRedirect: writer.raw("BareRedirect"); return;
    case Kind::Server:
    case Kind::Client:
      writer.record(kind_ == Kind::Server ? "Server" : "Client")
          .field("status", [&](debug::Writer& w) { w.unsigned_integer(status_); })
          .field("body", [&](debug::Writer& w) { write_optional_body(w, body_); })
          .finish();
      return;
    case Kind::RequestFailed:
      writer.record("RequestFailed")
          .field("retries", [&](debug::Writer& w) { w.unsigned_integer(retries_); })
          .field("max_retries", [&](debug::Writer& w) { w.unsigned_integer(max_retries_); })
          .field("elapsed", [&](debug::Writer& w) { w.raw(duration_text(elapsed_)); })
          .field("retry_timeout", [&](debug::Writer& w) { w.raw(duration_text(retry_timeout_)); })
          .field("source", source)
          .finish();
      return;
    case Kind::Transport: writer.record("Transport").field("source", source).finish(); return;
  }
}

// HttpError

HttpError HttpError::client_error(ClientError error) {
  return HttpError(Kind::HttpClientError, std::make_shared<const ClientError>(std::move(error)));
}

HttpError HttpError::with_source(Kind kind, SharedError source) { return HttpError(kind, std::move(source)); }

HttpError HttpError::unknown_configuration_key(std::string key) {
  // `UnknownConfigurationKey` and `ClockError` carry no payload. Their display and debug branches
  // never touch `payload_`, and `source()` returns null for them.
  HttpError error(Kind::UnknownConfigurationKey, nullptr);
  error.key_ = std::move(key);
  return error;
}

HttpError HttpError::invalid_header() {
  return HttpError(Kind::InvalidHeader, std::make_shared<const HeaderValueError>());
}

HttpError HttpError::recording_io(std::string io_error) {
  return HttpError(Kind::RecordingIo, std::make_shared<const MessageError>(std::move(io_error)));
}

HttpError HttpError::clock_error() { return HttpError(Kind::ClockError, nullptr); }

std::string HttpError::display_text() const {
  // For example, a `NotFound` wrapping a retry error shows "Object not found: " followed by that
  // retry error's text.
  if (const auto* variant = source_variant(kind_)) return variant->prefix + payload_->display_text();
  switch (kind_) {
    case Kind::HttpClientError: return "libcurl error: " + payload_->display_text();
    case Kind::UnknownConfigurationKey: return "Configuration key: '" + key_ + "' is not valid.";
    case Kind::InvalidHeader: return "Invalid HTTP header value: " + payload_->display_text();
    case Kind::RecordingIo: return "Failed to write recording: " + payload_->display_text();
    case Kind::ClockError: return "System clock error: time is before Unix epoch";
    // Reached only by kinds in the table, which already returned above.
    default: return {};
  }
}

void HttpError::debug_text(debug::Writer& writer) const {
  const auto payload = [&](debug::Writer& w) { payload_->debug_text(w); };
  if (const auto* variant = source_variant(kind_)) {
    writer.record(variant->name).field("source", payload).finish();
    return;
  }
  switch (kind_) {
    case Kind::HttpClientError: writer.tuple("HttpClientError").item(payload).finish(); return;
    case Kind::UnknownConfigurationKey:
      writer.record("UnknownConfigurationKey").field("key", [&](debug::Writer& w) { w.quoted(key_); }).finish();
      return;
    case Kind::InvalidHeader: writer.tuple("InvalidHeader").item(payload).finish(); return;
    case Kind::RecordingIo: writer.tuple("RecordingIo").item(payload).finish(); return;
    // Once the table kinds have returned, `ClockError` is the only kind left for this branch.
    default: writer.raw("ClockError"); return;
  }
}

HttpError error_from_retry(RetryError error) {
  HttpError::Kind kind = HttpError::Kind::Generic;
  // Having no decisive status counts as 0 and so as `Generic`. For example, a `RequestFailed`
  // whose source is a 404 status error maps to `NotFound`, while a `Server` error with status 500
  // maps to `Generic`.
  switch (error.decisive_status().value_or(0)) {
    case 304: kind = HttpError::Kind::NotModified; break;
    case 401: kind = HttpError::Kind::Unauthenticated; break;
    case 403: kind = HttpError::Kind::PermissionDenied; break;
    case 404: kind = HttpError::Kind::NotFound; break;
    case 409: kind = HttpError::Kind::AlreadyExists; break;
    case 412: kind = HttpError::Kind::Precondition; break;
    default: break;
  }
  return HttpError::with_source(kind, std::make_shared<const RetryError>(std::move(error)));
}

}  // namespace bcc::http
