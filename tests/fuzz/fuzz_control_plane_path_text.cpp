// The check of texts placed verbatim into request paths (the control plane's): any text is
// taken or refused with a reason, and a text taken, placed in a path below the base URL where
// the control-plane templates place one (ending the path, or followed by more of it), reaches
// the joined URL as written: its path is the base path, the template's text and the text,
// percent-encoded by the URL Standard's path set and with "\" read as "/" (as http(s) paths
// are), and it has neither query nor fragment.
#include <algorithm>
#include <string>

#include "core/url/percent_encoding.h"
#include "core/url/url.h"
#include "fuzz_support.h"
#include "rest/operation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = bcc::fuzz::as_text(data, size);
  static const bcc::url::Url base = *bcc::url::Url::parse("https://control.example/api/");
  struct Placement {
    std::string_view before, after;
  };
  for (const Placement placement : {Placement{"v1/runs/", ""}, Placement{"v1/runs/", "/cancel"}}) {
    const bcc::rest::PathPlace place{.starts_path = placement.before.empty(), .ends_path = placement.after.empty()};
    if (auto refusal = bcc::rest::refused_verbatim_text(text, place)) {
      bcc::fuzz::require(!refusal->empty(), "a refusal has a reason");
      continue;
    }
    std::string path_text = std::string(placement.before) + std::string(text) + std::string(placement.after);
    auto joined = base.join(path_text);
    bcc::fuzz::require(joined.has_value(), "a text taken joins onto the base URL", path_text);
    const std::string serialized = joined->serialize();
    bcc::fuzz::require(!joined->query() && !joined->fragment(), "a text taken adds no query or fragment", serialized);
    std::replace(path_text.begin(), path_text.end(), '\\', '/');
    const std::string expected = "/api/" + bcc::url::percent_encode(path_text, bcc::url::kPathSet);
    bcc::fuzz::require(joined->path() == expected, "a text taken reaches the path as written", serialized);
  }
  return 0;
}
