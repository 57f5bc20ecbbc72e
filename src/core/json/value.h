// A parsed JSON value: the document form, for the few readings that take a whole value first.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/json/read_error.h"
#include "core/json/reader.h"

namespace bcc::json {

struct Value {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  struct Member;

  Kind kind = Kind::kNull;
  bool boolean = false;
  Number number;
  std::string string;
  std::vector<Value> array;
  // In the order of the text; each key once, holding the last value given for it at the
  // place where the key first occurred.
  std::vector<Member> members;

  bool is_null() const { return kind == Kind::kNull; }
  // The member's value, or null when the object has no such key.
  const Value* find(std::string_view key) const;
};

// A key and its value; defined after Value, which it holds whole.
struct Value::Member {
  std::string key;
  Value value;
};

// "null", "boolean `true`", "integer `5`", "string \"x\"", "sequence", "map".
std::string describe_value(const Value& value);

// Reads one value at the reader; every array and object takes a unit of the nesting budget.
bool read_value(Reader& reader, Value& value);

// Parses a whole body: one value, then only whitespace.
ReadResult<Value> parse_value(std::string_view body);

}  // namespace bcc::json
