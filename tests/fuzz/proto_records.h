// The record types with a protocol-buffer payload: the control plane's payloads and the
// well-known messages they hold, and every file-service message. The protocol-buffer
// harness and the differential driver select them alike.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace bcc::fuzz {

inline bool has_payload_form(const schema::RecordDesc& desc) {
  return !desc.full_name.empty() ||
         (!desc.fields.empty() &&
          std::all_of(desc.fields.begin(), desc.fields.end(), [](const schema::FieldDesc& f) { return f.number != 0; }));
}

inline const std::vector<RecordType>& proto_records() {
  static const std::vector<RecordType> types = [] {
    std::vector<RecordType> all;
    append_records(all, k_control_plane_records, "control_plane");
    append_records(all, k_file_service_records, "file_service");
    std::erase_if(all, [](const RecordType& type) { return !has_payload_form(*type.desc); });
    return all;
  }();
  return types;
}

// The message's name in the .proto files of tests/proto, where the control plane's payloads
// have a package of their own.
inline std::string proto_full_name(const RecordType& type) {
  if (!type.desc->full_name.empty()) return std::string(type.desc->full_name);
  return "bramblecrest.controlplane.test." + std::string(type.desc->name);
}

// The limits of the harness: the defaults but a smaller element-memory allowance, which
// inputs of a few kilobytes can reach.
inline proto::DecodeLimits harness_limits() {
  proto::DecodeLimits limits;
  limits.element_memory = 256 * 1024;
  return limits;
}

}  // namespace bcc::fuzz
