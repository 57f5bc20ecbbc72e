#pragma once

// Compact JSON of records, written from their descriptors by the protocol-buffer JSON
// conventions: a field holding its default is left out (text empty, number 0, false,
// enumeration value 0, list or map empty, nested record unset); an optional field is
// written whenever set; the set member of a oneof group is written under its own key;
// 64-bit integers are JSON strings; enumerations are written by name, or as a bare number
// when the number has no name; bytes are base64 text; the unknown-field list is never
// written. Records whose JSON form is not an object (well-known types) are written by
// their own rules: a google.protobuf.Timestamp as RFC 3339 text, a google.protobuf.Value as
// the JSON value it holds (null when it holds nothing).

#include <cstdint>
#include <optional>
#include <string>

#include "core/schema/descriptor.h"

namespace bcc::schema {

enum class JsonKeys {
  kFieldName,  // snake_case, as declared
  kJsonName,   // lowerCamelCase
};

// Appends the record as a JSON object. Only well-known values can fail: a Timestamp out of
// range ("invalid Timestamp: ...") or a Value holding a number that is not finite; the
// reason is returned and what was appended is to be dropped.
std::optional<std::string> write_json_object(std::string& out, const RecordDesc& desc, const void* record,
                                             JsonKeys keys);

// Appends an enumeration value: its name as a JSON string, or the bare number when the
// enumeration has no name for it.
void write_enum_json(std::string& out, const EnumDesc& desc, int32_t number);

// The typed form for generated enumerations.
template <class E>
void write_enum_json(std::string& out, E value) {
  write_enum_json(out, enum_descriptor(value), static_cast<int32_t>(value));
}

}  // namespace bcc::schema
