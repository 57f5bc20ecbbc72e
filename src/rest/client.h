// The handle through which a REST service is reached: a base URL whose path ends in "/", so
// that relative request paths land below it, and the transport. Copies share the transport's
// signer, service and HTTP client.
#pragma once

#include "core/url/url.h"
#include "http/config.h"

namespace bcc::rest {

class RestClient {
 public:
  // Appends "/" to the base URL's path when it is empty or ends otherwise; the query and
  // fragment stay, and no request URL keeps them.
  RestClient(http::HttpConfig config, url::Url base_url);

  const url::Url& base_url() const { return base_url_; }
  const http::HttpConfig& config() const { return config_; }

 private:
  http::HttpConfig config_;
  url::Url base_url_;
};

}  // namespace bcc::rest
