// Control-plane JSON: reply bodies read into records and records written into request
// bodies. Keys are read in lowerCamelCase or snake_case and written in lowerCamelCase.
//
//   auto run = control_plane::read_reply<Run>(body);             // whole reply body
//   control_plane::read_items(reader, page.runs);                 // "runs" of a list reply
//   if (auto failure = control_plane::write_json(out, call)) ...  // request body object
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control_plane/proto/records.gen.h"
#include "core/schema/json_reader.h"
#include "core/schema/json_writer.h"

namespace bcc::control_plane {

inline constexpr schema::KeyRule kReplyKeys = schema::KeyRule::kFieldOrJsonName;

// A whole reply body holding one record (Run, Call, Attempt, InferenceEndpoint, or the
// Workspace of the ensure request, which has only the object form): the record, with
// whitespace around it and nothing else.
template <class R>
json::ReadResult<R> read_reply(std::string_view body) {
  return schema::read_json_body<R>(body, kReplyKeys);
}

// The items member of a list reply at the reader: null gives none, else an array of records.
template <class R>
bool read_items(json::Reader& reader, std::vector<R>& items) {
  return schema::read_json_list(reader, items, kReplyKeys);
}

// Appends the record as a compact JSON object with lowerCamelCase keys, leaving out unset
// and default fields. Fails only on a Timestamp out of range or a non-finite number in a
// Value; the reason is returned and the body is to be dropped.
template <class R>
std::optional<std::string> write_json(std::string& out, const R& record) {
  return schema::write_json_object(out, R::descriptor(), &record, schema::JsonKeys::kJsonName);
}

}  // namespace bcc::control_plane
