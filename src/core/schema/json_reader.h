// Reading records from JSON by their descriptor tables, under the protocol-buffer JSON rules:
// keys matched exactly (by KeyRule), unknown keys skipped, null read as the field's default
// (a nested record's null as unset), 64-bit integers from numbers or decimal strings, bytes
// from base64 of either alphabet, a google.protobuf.Timestamp from RFC 3339 text and a
// google.protobuf.Value from any JSON value (null included).
//
// A record without a oneof group is read from an object (a key given twice fails with
// "duplicate field `key`") or from an array of its fields in declaration order. A record
// with a oneof group is read from an object only: a repeated plain key keeps its last value,
// a member given null is ignored (a google.protobuf.Value member holds it), and a second
// member fails with
// "multiple oneof fields set for 'group'". Anything else fails expecting "struct Name".
//
//   auto table = schema::read_json_body<uc::Table>(body);        // whole reply body
//   schema::read_json(reader, record);                           // one value at a reader
//   schema::read_json_list(reader, records);                     // null or an array
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/read_error.h"
#include "core/json/reader.h"
#include "core/json/value.h"
#include "core/schema/descriptor.h"

namespace bcc::schema {

// Which keys name a field. Unity Catalog replies use the declared snake_case names; the
// control plane's also take the lowerCamelCase JSON names, and a repeated field is then
// reported by its JSON name.
enum class KeyRule { kFieldName, kFieldOrJsonName };

// Reads one record of type `desc` at the reader into `record`, a default record.
bool read_record(json::Reader& reader, const RecordDesc& desc, void* record, KeyRule keys = KeyRule::kFieldName);
// Reads a list of records of type `desc` (null: empty) into `list`, a std::vector of them.
bool read_record_list(json::Reader& reader, const RecordDesc& desc, void* list,
                      KeyRule keys = KeyRule::kFieldName);

// Reads a record from a parsed value, which it consumes. The record's text fields, 64-bit
// integers and oneof members are read by the same rules as from text; failures carry no
// position, a repeated key has already been resolved by the parse to its last value, and an
// array form longer than the record fails with "invalid length N, expected fewer elements
// in array".
json::ReadResult<bool> read_record_value(json::Value&& value, const RecordDesc& desc, void* record);

template <class R>
bool read_json(json::Reader& reader, R& record, KeyRule keys = KeyRule::kFieldName) {
  return read_record(reader, R::descriptor(), &record, keys);
}

template <class R>
bool read_json_list(json::Reader& reader, std::vector<R>& list, KeyRule keys = KeyRule::kFieldName) {
  return read_record_list(reader, R::descriptor(), &list, keys);
}

// A whole body: the record, then only whitespace.
template <class R>
json::ReadResult<R> read_json_body(std::string_view body, KeyRule keys = KeyRule::kFieldName) {
  json::Reader reader(body);
  R record;
  if (!read_json(reader, record, keys) || !reader.finish_body()) return unexpected(reader.take_error());
  return record;
}

template <class R>
json::ReadResult<R> read_json_value(json::Value&& value) {
  R record;
  auto outcome = read_record_value(std::move(value), R::descriptor(), &record);
  if (!outcome) return unexpected(std::move(outcome).error());
  return record;
}

}  // namespace bcc::schema
