// The JSON pull reader over any bytes: the document reader and the skipping reader accept the
// same inputs, except where only the document reader looks at what a value holds (its nesting
// budget, the UTF-8 and surrogates of strings, the range of numbers), and reading allocates no
// more than its input's bound. (Where both fail, their messages may differ: skipping reports
// some faults as the skipping of a value sees them.)
#include <algorithm>
#include <array>

#include "core/json/value.h"
#include "fuzz_support.h"

namespace {

constexpr std::array<std::string_view, 5> kValueFaults = {
    "recursion limit exceeded",
    "invalid unicode code point",
    "lone leading surrogate in hex escape",
    "unexpected end of hex escape",  // where the second half of a surrogate pair should be
    "number out of range",
};

bool is_value_fault(const std::string& message) {
  return std::find(kValueFaults.begin(), kValueFaults.end(), message) != kValueFaults.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body = bcc::fuzz::as_text(data, size);
  bcc::fuzz::AllocationMeter meter;
  auto parsed = bcc::json::parse_value(body);
  meter.require_at_most(bcc::fuzz::input_bound(size), "parse_value");

  bcc::json::Reader skipper(body);
  const bool skipped = skipper.skip_value() && skipper.finish_body();
  if (parsed) {
    if (!skipped) bcc::fuzz::property_failed("a parsed body also skips", skipper.error().display_text());
  } else if (!is_value_fault(parsed.error().message)) {
    bcc::fuzz::require(!skipped, "a body that does not parse does not skip", parsed.error().display_text());
  }
  return 0;
}
