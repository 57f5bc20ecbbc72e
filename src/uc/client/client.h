// The handle through which every Unity Catalog operation reaches the service, and the
// handle of one resource: its name parts beside a client.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "core/url/url.h"
#include "http/config.h"

namespace bcc::uc {

// A base URL whose path ends in "/", so that relative request paths land below it, and the
// transport. Copies share the transport's signer, service and HTTP client.
class UcClient {
 public:
  // Appends "/" to the base URL's path when it is empty or ends otherwise; query and
  // fragment stay as given.
  UcClient(http::HttpConfig config, url::Url base_url);

  // The client of a temporary-credential client: the same handle.
  static UcClient new_for_credentials(http::HttpConfig config, url::Url base_url) {
    return UcClient(std::move(config), std::move(base_url));
  }

  UcClient clone_client() const { return *this; }

  const url::Url& base_url() const { return base_url_; }
  const http::HttpConfig& config() const { return config_; }

 private:
  http::HttpConfig config_;
  url::Url base_url_;
};

// One resource: `kNames` name parts (the resource's name; catalog and schema; or catalog,
// schema and name) followed by the client it is reached through.
template <std::size_t kNames>
struct ResourceClient {
  std::array<std::string, kNames> names;
  UcClient client;

  // The names joined with ".": the resource's full name.
  std::string full_name() const {
    std::string joined = names[0];
    for (std::size_t index = 1; index < kNames; ++index) joined.append(".").append(names[index]);
    return joined;
  }
};

}  // namespace bcc::uc
