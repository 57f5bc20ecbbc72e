// A request of the HTTP client and the builder that makes it.
#pragma once

#include <memory>
#include <optional>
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
};

// A finished request. Copies share the body bytes.
struct Request {
  std::string method;
  std::string url;
  std::vector<Header> headers;
  std::shared_ptr<const std::string> body;  // null: the request has no body
};

// Whether `value` may be an HTTP header value: no byte 0-8, 10-31 or 127.
bool is_valid_header_value(std::string_view value);

// Starts a request from a method and an absolute http or https URL, then takes headers and a
// body. A refused method, URL or header is kept as the builder's error and reported when the
// request is built; later steps then change nothing.
class RequestBuilder {
 public:
  RequestBuilder(std::string method, std::string url);

  RequestBuilder& header(std::string name, std::string value);
  RequestBuilder& body(std::string bytes);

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
