// The protocol-buffer wire decoder: the first byte selects a control-plane payload or a
// file-service message, the rest is its payload. A decoded message re-encodes to bytes that
// decode to an equal message, and decoding allocates no more than the element-memory limit
// and the input's bound.
#include <algorithm>

#include "core/schema/proto_codec.h"
#include "core/schema/debug_text.h"
#include "core/schema/equality.h"
#include "fuzz_support.h"
#include "proto_records.h"

using namespace bcc;

namespace {

// The lines of the record's multi-line debug text, sorted: equal for records that differ at
// most in the order of their map entries (or list elements), NaN included.
std::vector<std::string> sorted_debug_lines(const schema::RecordDesc& desc, const void* record) {
  const std::string text =
      debug::to_debug_string([&](debug::Writer& out) { schema::write_debug(out, desc, record); }, true);
  std::vector<std::string> lines;
  for (size_t start = 0; start <= text.size();) {
    const size_t end = std::min(text.find('\n', start), text.size());
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Equality, but a NaN, which equals nothing, matches a NaN: then the two records must print
// alike up to the order of their entries and encode to as many bytes.
bool same_message(const schema::RecordDesc& desc, const void* a, const void* b) {
  if (schema::equal(desc, a, b)) return true;
  return sorted_debug_lines(desc, a) == sorted_debug_lines(desc, b) &&
         std::get<std::string>(schema::encode_payload(desc, a)).size() ==
             std::get<std::string>(schema::encode_payload(desc, b)).size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view payload = fuzz::as_text(data, size);
  const schema::RecordDesc& desc = *fuzz::select(fuzz::proto_records(), payload).desc;
  const proto::DecodeLimits limits = fuzz::harness_limits();

  fuzz::RecordPtr record = fuzz::new_record(desc);
  std::optional<proto::DecodeError> error;
  {
    fuzz::AllocationMeter meter;
    error = schema::merge_payload(desc, record.get(), payload, limits);
    meter.require_at_most(static_cast<std::int64_t>(limits.element_memory) + fuzz::input_bound(size), "merge_payload");
  }
  if (error) return 0;

  auto encoded = schema::encode_payload(desc, record.get());
  const std::string* bytes = std::get_if<std::string>(&encoded);
  fuzz::require(bytes != nullptr, "a decoded message encodes");
  fuzz::RecordPtr again = fuzz::new_record(desc);
  error = schema::merge_payload(desc, again.get(), *bytes, limits);
  fuzz::require(!error, "a re-encoded message decodes", error ? error->message() : "");
  fuzz::require(same_message(desc, record.get(), again.get()), "decoded, encoded and decoded again is equal",
                desc.name);
  return 0;
}
