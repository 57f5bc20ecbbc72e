// The transport's errors: the HTTP client's own error, the retry loop's error and the error
// that the transport hands to its callers. All are values with fixed display texts, a debug
// text and a cause chain.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/debug/debug_text.h"
#include "core/url/redact.h"
#include "http/duration.h"

namespace bcc::http {

// Any error: a display text, a debug text and an optional cause.
class DynError {
 public:
  virtual ~DynError() = default;
  virtual std::string display_text() const = 0;
  virtual void debug_text(debug::Writer& writer) const = 0;
  virtual const DynError* source() const { return nullptr; }

  // The debug text as a string; `alternate` gives the indented multi-line form.
  std::string debug_string(bool alternate = false) const {
    return debug::to_debug_string([this](debug::Writer& writer) { debug_text(writer); }, alternate);
  }
};

using SharedError = std::shared_ptr<const DynError>;

// A header value that holds a byte the HTTP grammar refuses.
class HeaderValueError final : public DynError {
 public:
  std::string display_text() const override { return "failed to parse header value"; }
  void debug_text(debug::Writer& writer) const override { writer.raw("InvalidHeaderValue"); }
};

// An error with a fixed text and no cause (a URL parser's refusal, an I/O failure).
class MessageError final : public DynError {
 public:
  explicit MessageError(std::string message) : message_(std::move(message)) {}
  std::string display_text() const override { return message_; }
  void debug_text(debug::Writer& writer) const override { writer.quoted(message_); }

 private:
  std::string message_;
};

// The HTTP client's error (libcurl underneath).
class ClientError final : public DynError {
 public:
  enum class Kind {
    Builder,   // the request could not be built (bad URL, bad header)
    Connect,   // no connection could be made (resolving, connecting, TLS handshake)
    Request,   // sending the request or receiving the reply head failed
    Body,      // receiving the reply body failed
    Redirect,  // a redirect could not be followed
    Status,    // the reply carried an error status (made by the retry loop)
  };

  static ClientError builder(std::string detail, SharedError cause = nullptr);
  static ClientError transfer(Kind kind, std::string_view url, int curl_code, int os_errno, std::string detail);
  static ClientError status_error(std::uint16_t status, std::string_view url);

  Kind kind() const { return kind_; }
  int curl_code() const { return curl_code_; }
  int os_errno() const { return os_errno_; }
  // The reply status of a `Status` error, else none.
  std::optional<std::uint16_t> status() const;

  std::string display_text() const override;
  void debug_text(debug::Writer& writer) const override;
  const DynError* source() const override { return cause_.get(); }

 private:
  // The URL is kept, and so shown in every text, with its password redacted.
  ClientError(Kind kind, std::string_view url, std::string detail)
      : kind_(kind), url_(url::redact_password(url)), detail_(std::move(detail)) {}

  Kind kind_;
  std::string url_;
  std::string detail_;
  int curl_code_ = 0;
  int os_errno_ = 0;
  std::uint16_t status_ = 0;
  SharedError cause_;
};

// How a request that did not succeed ended in the retry loop.
class RetryError final : public DynError {
 public:
  enum class Kind { BareRedirect, Server, Client, RequestFailed, Transport };

  static RetryError bare_redirect();
  static RetryError client(std::uint16_t status, std::optional<std::string> body);
  static RetryError server(std::uint16_t status, std::optional<std::string> body);
  static RetryError request_failed(std::uint64_t retries, std::uint64_t max_retries, Duration elapsed,
                                   Duration retry_timeout, std::shared_ptr<const ClientError> source);
  static RetryError transport(SharedError source);

  Kind kind() const { return kind_; }
  std::uint16_t status() const { return status_; }
  const std::optional<std::string>& body() const { return body_; }
  std::uint64_t retries() const { return retries_; }
  std::uint64_t max_retries() const { return max_retries_; }
  Duration elapsed() const { return elapsed_; }
  Duration retry_timeout() const { return retry_timeout_; }
  // The status that decides the mapped error kind: that of a rejected reply, or that of the
  // status error which ended the retries.
  std::optional<std::uint16_t> decisive_status() const;

  std::string display_text() const override;
  void debug_text(debug::Writer& writer) const override;
  const DynError* source() const override { return source_.get(); }

 private:
  explicit RetryError(Kind kind) : kind_(kind) {}

  Kind kind_;
  std::uint16_t status_ = 0;
  std::optional<std::string> body_;
  std::uint64_t retries_ = 0;
  std::uint64_t max_retries_ = 0;
  Duration elapsed_{};
  Duration retry_timeout_{};
  SharedError source_;
};

// The transport's error as its callers see it.
class HttpError final : public DynError {
 public:
  enum class Kind {
    HttpClientError,
    Generic,
    NotFound,
    AlreadyExists,
    Precondition,
    NotModified,
    PermissionDenied,
    Unauthenticated,
    UnknownConfigurationKey,
    InvalidHeader,
    RecordingIo,
    ClockError,
  };

  static HttpError client_error(ClientError error);
  // One of `Generic` to `Unauthenticated` around `source`.
  static HttpError with_source(Kind kind, SharedError source);
  static HttpError unknown_configuration_key(std::string key);
  static HttpError invalid_header();
  static HttpError recording_io(std::string io_error);
  static HttpError clock_error();

  Kind kind() const { return kind_; }
  // The payload: the HTTP client's error, the source, the header-value or I/O error.
  const DynError* payload() const { return payload_.get(); }
  // The retry loop's error this one was mapped from, if any.
  const RetryError* retry_error() const { return dynamic_cast<const RetryError*>(payload_.get()); }

  std::string display_text() const override;
  void debug_text(debug::Writer& writer) const override;
  const DynError* source() const override { return payload_.get(); }

 private:
  HttpError(Kind kind, SharedError payload) : kind_(kind), payload_(std::move(payload)) {}

  Kind kind_;
  SharedError payload_;
  std::string key_;
};

// Maps the retry loop's error to the transport's error kind by HTTP status, keeping it as the
// source: 304 NotModified, 401 Unauthenticated, 403 PermissionDenied, 404 NotFound,
// 409 AlreadyExists, 412 Precondition, everything else Generic.
HttpError error_from_retry(RetryError error);

}  // namespace bcc::http
