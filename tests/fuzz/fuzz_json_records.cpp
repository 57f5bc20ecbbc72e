// The record readers of both REST services: the first byte selects any record type of the
// catalog or the control plane, the rest is its reply body. A record read is written as JSON
// and read again to an equal record; reading allocates no more than the input's bound.
#include "core/schema/json_reader.h"
#include "core/schema/equality.h"
#include "core/schema/json_writer.h"
#include "fuzz_support.h"

namespace {

using namespace bcc;

// Each service reads by its key rule and writes by the keys its requests use.
struct ServiceKeys {
  schema::KeyRule read;
  schema::JsonKeys write;
};

ServiceKeys keys_of(std::string_view service) {
  if (service == "uc") return {schema::KeyRule::kFieldName, schema::JsonKeys::kFieldName};
  return {schema::KeyRule::kFieldOrJsonName, schema::JsonKeys::kJsonName};
}

const std::vector<fuzz::RecordType>& json_records() {
  static const std::vector<fuzz::RecordType> types = [] {
    std::vector<fuzz::RecordType> all;
    fuzz::append_records(all, fuzz::k_uc_records, "uc");
    fuzz::append_records(all, fuzz::k_control_plane_records, "control_plane");
    return all;
  }();
  return types;
}

bool read_body(std::string_view body, const schema::RecordDesc& desc, void* record, schema::KeyRule keys,
               std::string& error) {
  json::Reader reader(body);
  if (schema::read_record(reader, desc, record, keys) && reader.finish_body()) return true;
  error = reader.error().display_text();
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view body = fuzz::as_text(data, size);
  const fuzz::RecordType& type = fuzz::select(json_records(), body);
  const ServiceKeys keys = keys_of(type.service);
  const schema::RecordDesc& desc = *type.desc;

  fuzz::RecordPtr record = fuzz::new_record(desc);
  std::string error;
  bool read;
  {
    fuzz::AllocationMeter meter;
    read = read_body(body, desc, record.get(), keys.read, error);
    meter.require_at_most(fuzz::input_bound(size), "read_record");
  }
  if (!read) return 0;

  std::string written;
  if (auto failure = schema::write_json_object(written, desc, record.get(), keys.write)) {
    fuzz::property_failed("a record read from JSON writes as JSON", std::string(desc.name) + ": " + *failure);
  }
  fuzz::RecordPtr again = fuzz::new_record(desc);
  fuzz::require(read_body(written, desc, again.get(), keys.read, error), "written JSON reads back",
                std::string(desc.name) + ": " + written + "\n" + error);
  fuzz::require(schema::equal(desc, record.get(), again.get()), "JSON read, written and read again is equal",
                std::string(desc.name) + ": " + written);
  return 0;
}
