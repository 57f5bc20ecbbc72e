// What the file-service client sets in every call: the base URI under which the method paths
// go, and the limits on what a reply may hold.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/proto/payload_reader.h"
#include "core/url/url.h"
#include "file_service/proto/methods.h"

namespace bcc::file_service {

inline constexpr uint64_t kDefaultReceiveLimit = 4 * 1024 * 1024;
inline constexpr uint64_t kDefaultElementMemoryLimit = 32 * 1024 * 1024;

struct RpcClientSettings {
  // Scheme, authority and path of every request; a query or fragment in it is not used.
  url::Url base_uri;
  // The largest reply message; unset: kDefaultReceiveLimit.
  std::optional<uint64_t> max_receive_message_bytes;
  // The decoder's element-memory allowance per reply message; unset: kDefaultElementMemoryLimit.
  std::optional<uint64_t> element_memory_limit;

  uint64_t receive_limit() const { return max_receive_message_bytes.value_or(kDefaultReceiveLimit); }
  // The limits under which every reply message is decoded.
  proto::DecodeLimits decode_limits() const;
  // The base URI's path without its trailing "/", then the method's path, on the base URI's
  // scheme and authority.
  std::string method_url(const RpcMethod& method) const;
};

}  // namespace bcc::file_service
