// The request-URI check over any text: a verdict, and a text for each refusal.
#include "core/url/request_uri.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (auto error = bcc::url::request_uri_error(bcc::fuzz::as_text(data, size))) {
    bcc::fuzz::require(!bcc::url::display_text(*error).empty(), "a refusal has a text");
  }
  return 0;
}
