// The handle through which a REST service is reached: a base URL whose path ends in "/", so
// that relative request paths land below it, and the transport. Copies share the transport's
// signer, service and HTTP client. The HTTP client's check of the base URL (does it parse,
// http or https, a host) is made once and serves every request URL below it, which shares its
// scheme and host.
#pragma once

#include "core/url/url.h"
#include "http/config.h"
#include "http/request.h"

namespace bcc::rest {

class RestClient {
 public:
  // Appends "/" to the base URL's path when it is empty or ends otherwise; the query and
  // fragment stay, and no request URL keeps them.
  RestClient(http::HttpConfig config, url::Url base_url);

  const url::Url& base_url() const { return base_url_; }
  const http::HttpConfig& config() const { return config_; }
  const http::UrlCheck& url_check() const { return url_check_; }

 private:
  http::HttpConfig config_;
  url::Url base_url_;
  http::UrlCheck url_check_;
};

}  // namespace bcc::rest
