/*
 * Normalises the base URL to end in "/", checks it once, and keeps config, URL and check in one
 * shared block.
 */
#include "rest/client.h"

#include <utility>

namespace bcc::rest {
namespace {

url::Url with_trailing_slash(url::Url url) {
  url.ensure_trailing_slash();
  return url;
}

}  // namespace

RestClient::RestClient(http::HttpConfig config, url::Url base_url) {
  url::Url base = with_trailing_slash(std::move(base_url));
  // The check runs on the slashed URL, the one every request path is joined onto.
  http::UrlCheck check = http::UrlCheck::of(base.serialize());
  shared_ = std::make_shared<const Shared>(Shared{std::move(config), std::move(base), std::move(check)});
}

}  // namespace bcc::rest
