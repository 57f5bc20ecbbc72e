// UcReference::parse over any text: a reference, or an invalid-argument error naming the input.
#include "fuzz_support.h"
#include "uc/proto/reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = bcc::fuzz::as_text(data, size);
  bcc::fuzz::AllocationMeter meter;
  auto reference = bcc::uc::UcReference::parse(input);
  meter.require_at_most(bcc::fuzz::input_bound(size), "UcReference::parse");
  if (!reference) {
    bcc::fuzz::require(!reference.error().display_text().empty(), "a refusal has a text");
    return 0;
  }
  auto again = bcc::uc::UcReference::parse(input);
  bcc::fuzz::require(again && *again == *reference, "parsing is deterministic");
  return 0;
}
