/*
 * Builds requests that the HTTP client can send. libcurl's URL parser decides whether a URL parses
 * and is allowed. A `RequestBuilder` holds either the request under construction or the first
 * `ClientError` met; later calls leave an error in place, and the rvalue `build()` yields
 * whichever is held. `LentBody` serves body bytes from a fixed head followed by a lent view, under
 * a mutex, until `end_loan` is called.
 */
#include "http/request.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>

namespace bcc::http {

namespace {

// An HTTP token: one or more digits, ASCII letters or the listed punctuation. An empty name or
// method is refused.
bool is_token(std::string_view text) {
  constexpr std::string_view kTokenPunctuation = "!#$%&'*+-.^_`|~";
  return !text.empty() && std::all_of(text.begin(), text.end(), [&](unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           kTokenPunctuation.find(static_cast<char>(c)) != std::string_view::npos;
  });
}

}  // namespace

UrlCheck UrlCheck::of(const std::string& url) {
  CURLU* parsed = curl_url();
  if (!parsed) return {ClientError::builder("out of memory")};
  UrlCheck check;
  // `CURLU_NON_SUPPORT_SCHEME` lets URLs with schemes libcurl does not handle still parse, so a
  // wrong scheme is refused through `allowed` rather than as a parse error.
  if (CURLUcode code = curl_url_set(parsed, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME)) {
    const std::string reason = curl_url_strerror(code);
    check.parse_error = ClientError::builder("invalid URL: " + reason, std::make_shared<const MessageError>(reason));
  } else {
    char* scheme = nullptr;
    char* host = nullptr;
    curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0);
    curl_url_get(parsed, CURLUPART_HOST, &host, 0);
    const std::string_view scheme_text = scheme ? scheme : "";
    check.allowed = host && host[0] != '\0' && (scheme_text == "http" || scheme_text == "https");
    curl_free(scheme);
    curl_free(host);
  }
  curl_url_cleanup(parsed);
  return check;
}

namespace {

// Refuses what the HTTP client cannot send: a URL that does not parse (`unparsable` is then
// set), one whose scheme is not http or https, or one without a host.
std::variant<Request, ClientError> start(std::string method, std::string url, const UrlCheck& check,
                                         bool& unparsable) {
  // The method is checked first. A bad method therefore wins over a bad URL and leaves
  // `unparsable` false, so the caller does not treat the request as unparsable.
  if (!is_token(method)) return ClientError::builder("invalid HTTP method");
  unparsable = check.parse_error.has_value();
  if (check.parse_error) return *check.parse_error;
  if (!check.allowed) return ClientError::builder("URL scheme is not allowed");
  return Request{std::move(method), std::move(url), {}, nullptr, nullptr};
}

}  // namespace

bool is_valid_header_value(std::string_view value) {
  // Refuses control bytes other than tab, and refuses DEL. Bytes from 128 up are accepted.
  return std::none_of(value.begin(), value.end(), [](unsigned char c) { return (c < 32 && c != '\t') || c == 127; });
}

RequestBuilder::RequestBuilder(std::string method, std::string url) {
  // This overload checks the URL itself; the other takes a check the caller has already made, so
  // one URL need not be parsed again for each builder.
  const UrlCheck check = UrlCheck::of(url);
  state_ = start(std::move(method), std::move(url), check, url_unparsable_);
}

RequestBuilder::RequestBuilder(std::string method, std::string url, const UrlCheck& check)
    : state_(start(std::move(method), std::move(url), check, url_unparsable_)) {}

RequestBuilder& RequestBuilder::header(std::string name, std::string value) {
  auto* request = std::get_if<Request>(&state_);
  // Once an error is held, later calls change nothing, so the first error is the one `build`
  // reports.
  if (!request) return *this;
  if (!is_token(name)) {
    state_ = ClientError::builder("invalid HTTP header name");
  } else if (!is_valid_header_value(value)) {
    state_ = ClientError::builder("failed to parse header value", std::make_shared<const HeaderValueError>());
  } else {
    request->headers.push_back(Header{std::move(name), std::move(value)});
  }
  return *this;
}

std::optional<std::size_t> LentBody::read(std::uint64_t offset, std::span<char> out) const {
  std::lock_guard lock(mutex_);
  // After `end_loan`, reads return none, so the lent view is no longer touched.
  if (!lent_out_) return std::nullopt;
  std::size_t written = 0;
  // Treats head and lent view as one stream. For example, a 3-byte head, a 5-byte lent view,
  // offset 4 and a 10-byte buffer skip the head, start at byte 1 of the lent view, and return 4.
  // An offset at or past the end returns 0.
  for (std::string_view part : {std::string_view(head_), lent_}) {
    if (offset >= part.size()) {
      offset -= part.size();
      continue;
    }
    const std::size_t count = std::min<std::uint64_t>(part.size() - offset, out.size() - written);
    std::memcpy(out.data() + written, part.data() + offset, count);
    written += count;
    offset = 0;
  }
  return written;
}

void LentBody::end_loan() {
  std::lock_guard lock(mutex_);
  lent_out_ = false;
}

RequestBuilder& RequestBuilder::lent_body(std::shared_ptr<LentBody> body) {
  if (auto* request = std::get_if<Request>(&state_)) request->lent_body = std::move(body);
  return *this;
}

RequestBuilder& RequestBuilder::body(std::string bytes) {
  if (auto* request = std::get_if<Request>(&state_)) request->body = std::make_shared<const std::string>(std::move(bytes));
  return *this;
}

Expected<Request, ClientError> RequestBuilder::build() && {
  // Consumes the builder and moves the request or the error out of it.
  if (auto* request = std::get_if<Request>(&state_)) return std::move(*request);
  return unexpected(std::get<ClientError>(std::move(state_)));
}

}  // namespace bcc::http
