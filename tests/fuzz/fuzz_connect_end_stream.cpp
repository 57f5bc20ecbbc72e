// The payload of a Connect end-of-stream envelope: any bytes read to no error, an error, or
// the protocol error, within the input's bound.
#include "file_service/client/end_stream.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bcc::fuzz::AllocationMeter meter;
  auto outcome = bcc::file_service::connect::read_end_stream(bcc::fuzz::as_text(data, size));
  meter.require_at_most(bcc::fuzz::input_bound(size), "read_end_stream");
  if (!outcome) {
    bcc::fuzz::require(outcome.error().code == bcc::file_service::RpcCode::Internal,
                       "an unreadable end of stream is an internal error", outcome.error().display_text());
  } else if (*outcome) {
    (void)(*outcome)->display_text();
  }
  return 0;
}
