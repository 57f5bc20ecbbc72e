// The handle through which a REST service is reached: a base URL whose path ends in "/", so
// that relative request paths land below it, and the transport. A handle never changes once
// made: copies share it whole (base URL, transport, URL check), so a copy per call costs no
// allocation. The HTTP client's check of the base URL (does it parse, http or https, a host)
// is made once and serves every request URL below it, which shares its scheme and host.
#pragma once

#include <memory>

#include "core/url/url.h"
#include "http/config.h"
#include "http/request.h"

namespace bcc::rest {

class RestClient {
 public:
  // Appends "/" to the base URL's path when it is empty or ends otherwise; the query and
  // fragment stay, and no request URL keeps them.
  RestClient(http::HttpConfig config, url::Url base_url);

  const url::Url& base_url() const { return shared_->base_url; }
  const http::HttpConfig& config() const { return shared_->config; }
  const http::UrlCheck& url_check() const { return shared_->url_check; }

 private:
  struct Shared {
    http::HttpConfig config;
    url::Url base_url;
    http::UrlCheck url_check;
  };

  std::shared_ptr<const Shared> shared_;
};

}  // namespace bcc::rest
