// The check of texts placed verbatim into request paths (the control plane's): any text is
// taken or refused with a reason, and a text taken, placed in a path below the base URL, stays
// below it: the joined URL keeps the path's prefix and has neither query nor fragment.
#include "core/url/url.h"
#include "fuzz_support.h"
#include "rest/operation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = bcc::fuzz::as_text(data, size);
  if (auto refusal = bcc::rest::refused_verbatim_text(text)) {
    bcc::fuzz::require(!refusal->empty(), "a refusal has a reason");
    return 0;
  }
  static const bcc::url::Url base = *bcc::url::Url::parse("https://control.example/api/");
  auto joined = base.join("v1/runs/" + std::string(text));
  if (!joined) return 0;
  const std::string serialized = joined->serialize();
  bcc::fuzz::require(!joined->query() && !joined->fragment(), "a text taken adds no query or fragment", serialized);
  bcc::fuzz::require(joined->path().starts_with("/api/v1/runs/"), "a text taken stays below its path", serialized);
  return 0;
}
