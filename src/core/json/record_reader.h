// Reading records from JSON by their descriptor tables, under the protocol-buffer JSON rules
// of the Unity Catalog service: snake_case keys matched exactly, unknown keys skipped, null
// read as the field's default, 64-bit integers from numbers or decimal strings.
//
// A record without a oneof group is read from an object (a key given twice fails with
// "duplicate field `key`") or from an array of its fields in declaration order. A record
// with a oneof group is read from an object only: a repeated plain key keeps its last value,
// a member given null is ignored, and a second non-null member fails with
// "multiple oneof fields set for 'group'". Anything else fails expecting "struct Name".
//
//   auto table = json::read_json_body<uc::Table>(body);          // whole reply body
//   json::read_json(reader, record);                             // one value at a reader
//   json::read_json_list(reader, records);                       // null or an array
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/read_error.h"
#include "core/json/reader.h"
#include "core/json/value.h"
#include "core/schema/descriptor.h"

namespace bcc::json {

// Reads one record of type `desc` at the reader into `record`, a default record.
bool read_record(Reader& reader, const schema::RecordDesc& desc, void* record);
// Reads a list of records of type `desc` (null: empty) into `list`, a std::vector of them.
bool read_record_list(Reader& reader, const schema::RecordDesc& desc, void* list);

// Reads a record from a parsed value, which it consumes. The record's text fields, 64-bit
// integers and oneof members are read by the same rules as from text; failures carry no
// position, a repeated key has already been resolved by the parse to its last value, and an
// array form longer than the record fails with "invalid length N, expected fewer elements
// in array".
ReadResult<bool> read_record_value(Value&& value, const schema::RecordDesc& desc, void* record);

template <class R>
bool read_json(Reader& reader, R& record) {
  return read_record(reader, R::descriptor(), &record);
}

template <class R>
bool read_json_list(Reader& reader, std::vector<R>& list) {
  return read_record_list(reader, R::descriptor(), &list);
}

// A whole body: the record, then only whitespace.
template <class R>
ReadResult<R> read_json_body(std::string_view body) {
  Reader reader(body);
  R record;
  if (!read_json(reader, record) || !reader.finish_body()) return unexpected(reader.take_error());
  return record;
}

template <class R>
ReadResult<R> read_json_value(Value&& value) {
  R record;
  auto outcome = read_record_value(std::move(value), R::descriptor(), &record);
  if (!outcome) return unexpected(std::move(outcome).error());
  return record;
}

}  // namespace bcc::json
