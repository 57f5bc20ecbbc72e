#include "rest/client.h"

namespace bcc::rest {

RestClient::RestClient(http::HttpConfig config, url::Url base_url)
    : config_(std::move(config)), base_url_(std::move(base_url)) {
  base_url_.ensure_trailing_slash();
  url_check_ = http::UrlCheck::of(base_url_.serialize());
}

}  // namespace bcc::rest
