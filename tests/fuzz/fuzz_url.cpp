// The URL parser, joiner and writer: the input is a URL, or a base, a newline and a reference
// joined onto it. Every URL parsed serialises to text that parses to the same URL and
// serialises to the same text; so do the URLs that a trailing slash and a query pair make.
#include "core/url/url.h"
#include "fuzz_support.h"

namespace {

using bcc::url::Url;

void require_stable(const Url& url) {
  const std::string text = url.serialize();
  auto again = Url::parse(text);
  bcc::fuzz::require(again.has_value(), "a serialised URL parses", text);
  bcc::fuzz::require(*again == url, "a serialised URL parses to the same URL", text);
  bcc::fuzz::require(again->serialize() == text, "serialising is stable", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = bcc::fuzz::as_text(data, size);
  const size_t newline = input.find('\n');
  bcc::fuzz::AllocationMeter meter;
  auto url = Url::parse(input.substr(0, newline));
  if (url && newline != std::string_view::npos) url = url->join(input.substr(newline + 1));
  meter.require_at_most(bcc::fuzz::input_bound(size), "Url::parse");
  if (!url) {
    bcc::fuzz::require(!bcc::url::display_text(url.error()).empty(), "a URL error has a text");
    return 0;
  }
  require_stable(*url);
  if (url->has_opaque_path()) return 0;
  Url below = *url;
  below.ensure_trailing_slash();
  bcc::fuzz::require(below.path().ends_with('/'), "a trailing slash ends the path", below.serialize());
  require_stable(below);
  below.append_query_pair(input.substr(0, size / 2), input.substr(size / 2));
  require_stable(below);
  return 0;
}
