// What a method of an RPC service is: the path that goes after the client's base URL, the shape
// of the call and its place in the service's table. The file service's table is generated from
// schema/file_service/rpcs.schema into file_service/proto/methods.gen.h (`methods::k<Name>`,
// `methods::kAll`, and `Rpc<method>` with its request and reply messages).
#pragma once

#include <cstdint>
#include <string_view>

namespace bcc::file_service {

enum class RpcKind : uint8_t { Unary = 0, ClientStreaming = 1, ServerStreaming = 2 };

struct RpcMethod {
  std::string_view path;
  RpcKind kind;
  uint8_t index;  // the method's place in methods::kAll
};

}  // namespace bcc::file_service
