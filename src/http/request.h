// A request of the HTTP client and the builder that makes it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "http/errors.h"
#include "core/expected.h"

namespace bcc::http {

struct Header {
  std::string name;
  std::string value;

  bool operator==(const Header&) const = default;
};

// A body of bytes it owns followed by bytes the caller lends it, read piece by piece while the
// request is sent, so that a large body is not first gathered into one string. The loan ends
// with `end_loan`; reading then fails, and a transfer still running is aborted.
class LentBody {
 public:
  LentBody(std::string head, std::string_view lent) : head_(std::move(head)), lent_(lent) {}

  std::uint64_t size() const { return head_.size() + lent_.size(); }
  // Copies the bytes from `offset` into `out`, as many as fit; none once the loan has ended.
  std::optional<std::size_t> read(std::uint64_t offset, std::span<char> out) const;
  void end_loan();

 private:
  const std::string head_;
  const std::string_view lent_;
  mutable std::mutex mutex_;
  bool lent_out_ = true;
};

// A finished request. Copies share the body.
struct Request {
  std::string method;
  std::string url;
  std::vector<Header> headers;
  std::shared_ptr<const std::string> body;  // null: no body, unless `lent_body` is set
  std::shared_ptr<LentBody> lent_body;      // set: the body, in place of `body`
};

// What the HTTP client makes of a URL before it sends to it: whether it parses, and whether it
// may be sent to (scheme http or https, and a host). Made once, it serves every request to that
// URL.
struct UrlCheck {
  std::optional<ClientError> parse_error;
  bool allowed = false;

  static UrlCheck of(const std::string& url);
};

// Whether `value` may be an HTTP header value: no byte 0-8, 10-31 or 127.
bool is_valid_header_value(std::string_view value);

// Starts a request from a method and an absolute http or https URL, then takes headers and a
// body. A refused method, URL or header is kept as the builder's error and reported when the
// request is built; later steps then change nothing.
class RequestBuilder {
 public:
  RequestBuilder(std::string method, std::string url);
  // The same, for a URL whose check was made before.
  RequestBuilder(std::string method, std::string url, const UrlCheck& check);

  RequestBuilder& header(std::string name, std::string value);
  RequestBuilder& body(std::string bytes);
  RequestBuilder& lent_body(std::shared_ptr<LentBody> body);

  bool has_error() const { return std::holds_alternative<ClientError>(state_); }
  // Whether the builder's error is that its URL does not parse.
  bool url_unparsable() const { return url_unparsable_; }
  const Request* request() const { return std::get_if<Request>(&state_); }
  Expected<Request, ClientError> build() &&;

 private:
  bool url_unparsable_ = false;  // set while `state_` is made, so declared first
  std::variant<Request, ClientError> state_;
};

}  // namespace bcc::http
