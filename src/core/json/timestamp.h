// RFC 3339 date-times of google.protobuf.Timestamp in JSON: UTC seconds since
// 1970-01-01T00:00:00Z and nanoseconds, from 0001-01-01T00:00:00Z to 9999-12-31T23:59:59.999999999Z.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bcc::json {

struct Instant {
  int64_t seconds = 0;
  int32_t nanos = 0;
};

// "YYYY-MM-DDTHH:MM:SS[.fraction of 1 to 9 digits](Z|+HH:MM|-HH:MM)", the offset applied.
std::optional<Instant> parse_rfc3339(std::string_view text);

// Appends the instant as a JSON string in UTC with a "Z" and a fraction of 0, 3, 6 or 9
// digits; or returns the reason it cannot: nanos outside [0, 999999999], or seconds
// outside the years 1 to 9999.
std::optional<std::string> append_rfc3339_string(std::string& out, int64_t seconds, int32_t nanos);

}  // namespace bcc::json
