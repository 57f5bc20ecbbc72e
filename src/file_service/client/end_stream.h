// The payload of a Connect end-of-stream envelope: a JSON object with an optional "error"
// ({"code", "message", "details"}) and optional "metadata" (names to lists of texts), or an
// array of exactly those two values.
#pragma once

#include <optional>
#include <string_view>

#include "core/expected.h"
#include "file_service/client/rpc_error.h"

namespace bcc::file_service::connect {

// The error the stream ended with, if any; a payload that cannot be read so fails with
// internal "protocol error: malformed Connect END_STREAM JSON: ...". The code is matched
// exactly against the Connect names (unknown when absent or unmatched) and the message is
// empty when absent.
Expected<std::optional<RpcError>, RpcError> read_end_stream(std::string_view payload);

}  // namespace bcc::file_service::connect
