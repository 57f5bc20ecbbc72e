// The catalog client's reader of error replies: the first two bytes are the status, the third
// says whether a body came, the rest is the body. Every reply becomes an error with a text.
#include "fuzz_support.h"
#include "uc/client/error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const auto status = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
  std::optional<std::string_view> body;
  if (data[2] & 1) body = bcc::fuzz::as_text(data + 3, size - 3);

  bcc::fuzz::AllocationMeter meter;
  const bcc::uc_client::Error error = bcc::uc_client::error_from_body(status, body);
  meter.require_at_most(bcc::fuzz::input_bound(size), "error_from_body");
  bcc::fuzz::require(error.kind() == bcc::uc_client::Error::Kind::Api, "an error reply is an API error");
  bcc::fuzz::require(!error.display_text().empty(), "an error reply has a text");
  (void)error.debug_string(true);
  return 0;
}
