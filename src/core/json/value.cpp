/*
 * Builds a Value tree from JSON text with the shared Reader, recursing through read_value for
 * arrays and objects. Object keys pass through MemberSet, so a key given twice keeps its first
 * position and its last value. describe_value supplies the wording used for what was found in
 * type-mismatch messages.
 */
#include "core/json/value.h"

#include <optional>
#include <unordered_map>

namespace bcc::json {
namespace {

// The members of an object under construction, each key once. Small objects are searched
// in place; large ones keep an index so that a long object stays linear to read.
class MemberSet {
 public:
  explicit MemberSet(std::vector<Value::Member>& members) : members_(members) {}

  void set(std::string key, Value value) {
    // A repeated key overwrites the earlier value in place, so member order follows first
    // appearance.
    if (const auto existing = find(key)) {
      members_[*existing].value = std::move(value);
      return;
    }
    // The index is built once, just before the seventeenth distinct key is added, and from then on
    // every new key is added to it.
    if (!index_.empty() || members_.size() == kIndexFrom) {
      if (index_.empty()) {
        for (std::size_t i = 0; i < members_.size(); ++i) index_.emplace(members_[i].key, i);
      }
      index_.emplace(key, members_.size());
    }
    members_.emplace_back(std::move(key), std::move(value));
  }

 private:
  static constexpr std::size_t kIndexFrom = 16;

  // The index, once built, holds every key, so an empty index means the linear scan is complete.
  std::optional<std::size_t> find(const std::string& key) const {
    if (!index_.empty()) {
      const auto found = index_.find(key);
      return found == index_.end() ? std::nullopt : std::optional<std::size_t>(found->second);
    }
    for (std::size_t i = 0; i < members_.size(); ++i) {
      if (members_[i].key == key) return i;
    }
    return std::nullopt;
  }

  std::vector<Value::Member>& members_;
  std::unordered_map<std::string, std::size_t> index_;
};

bool read_array(Reader& reader, Value& value) {
  value.kind = Value::Kind::kArray;
  // Each element is appended before it is read; a failed read leaves a partial element, but the
  // whole parse fails with it.
  return read_elements(reader, [&] { return read_value(reader, value.array.emplace_back()); });
}

bool read_object(Reader& reader, Value& value) {
  value.kind = Value::Kind::kObject;
  MemberSet members(value.members);
  return read_members(reader, [&](std::string_view key_text) {
    std::string key(key_text);
    Value member;
    if (!reader.read_colon() || !read_value(reader, member)) return false;
    members.set(std::move(key), std::move(member));
    return true;
  });
}

}  // namespace

const Value* Value::find(std::string_view key) const {
  // Object keys are unique after MemberSet, so the first match is the only one.
  for (const auto& member : members) {
    if (member.key == key) return &member.value;
  }
  return nullptr;
}

std::string describe_value(const Value& value) {
  switch (value.kind) {
    case Value::Kind::kNull: return "null";
    case Value::Kind::kBool: return describe_bool(value.boolean);
    case Value::Kind::kNumber: return describe_number(value.number);
    case Value::Kind::kString: return describe_string(value.string);
    // Containers are described by kind alone, not by content.
    case Value::Kind::kArray: return "sequence";
    case Value::Kind::kObject: return "map";
  }
  return {};
}

bool read_value(Reader& reader, Value& value) {
  const int next = reader.peek();
  switch (next) {
    case kEndOfInput:
      return reader.fail_at_peek("EOF while parsing a value");
    case 'n':
      value.kind = Value::Kind::kNull;
      return reader.read_null();
    case 't':
    case 'f':
      value.kind = Value::Kind::kBool;
      return reader.read_bool(value.boolean);
    case '"': {
      std::string_view text;
      if (!reader.read_string(text)) return false;
      value.kind = Value::Kind::kString;
      value.string.assign(text);
      return true;
    }
    case '[':
    case '{': {
      // enter can refuse another nested level; leave runs whether or not the contents were read.
      if (!reader.enter()) return false;
      reader.advance();
      const bool ok = next == '[' ? read_array(reader, value) : read_object(reader, value);
      reader.leave();
      return ok;
    }
    default:
      // Only a minus sign or a digit can start a number; any other byte fails at the peek
      // position.
      if (next != '-' && (next < '0' || next > '9')) return reader.fail_at_peek("expected value");
      value.kind = Value::Kind::kNumber;
      return reader.read_number(value.number);
  }
}

ReadResult<Value> parse_value(std::string_view body) {
  Reader reader(body);
  Value value;
  // The value must be followed only by what finish_body accepts, so trailing text fails the whole
  // parse.
  if (!read_value(reader, value) || !reader.finish_body()) return unexpected(reader.take_error());
  return value;
}

}  // namespace bcc::json
