#include "file_service/client/settings.h"

namespace bcc::file_service {

proto::DecodeLimits RpcClientSettings::decode_limits() const {
  proto::DecodeLimits limits;
  limits.element_memory = element_memory_limit.value_or(kDefaultElementMemoryLimit);
  return limits;
}

std::string RpcClientSettings::method_url(const RpcMethod& method) const {
  std::string url = base_uri.serialize();
  // A serialised URL holds "?" and "#" only where its query and fragment begin.
  url.resize(std::min(url.find_first_of("?#"), url.size()));
  while (url.ends_with('/')) url.pop_back();
  url += method.path;
  return url;
}

}  // namespace bcc::file_service
