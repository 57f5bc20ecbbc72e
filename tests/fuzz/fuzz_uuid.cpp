// The UUID parser over any text: a UUID parsed writes the hyphenated form, which parses to the
// same UUID; a refusal has a text.
#include "core/uuid/uuid.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto uuid = bcc::uuid::parse(bcc::fuzz::as_text(data, size));
  if (!uuid) {
    bcc::fuzz::require(!uuid.error().display_text().empty(), "a refusal has a text");
    return 0;
  }
  const std::string text = uuid->to_string();
  bcc::fuzz::require(text.size() == 36, "the hyphenated form has 36 characters", text);
  auto again = bcc::uuid::parse(text);
  bcc::fuzz::require(again && *again == *uuid, "the hyphenated form parses to the same UUID", text);
  return 0;
}
