/*
 * Reads records from JSON by descriptor in two ways. RecordReading pulls tokens from a
 * json::Reader: record handles Timestamp and Value forms, then reads an object by key or an array
 * by declaration position. Each member goes through field, oneof_member or nested, which recurse
 * back into record for nested records, lists and maps. ValueReader instead consumes an already
 * parsed Value, reading objects and arrays whose fields are implicit text, implicit int64, or text
 * or record oneof members. Failures raised unpositioned are given a position when record abandons
 * the enclosing object or array.
 */
#include "core/schema/json_reader.h"

#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/json/base64.h"
#include "core/json/fields.h"
#include "core/json/integers.h"
#include "core/json/timestamp.h"
#include "core/schema/access.h"
#include "core/schema/enum_json.h"
#include "core/schema/string_map.h"

namespace bcc::schema {
namespace {

using json::Instant;
using json::IntegerOutcome;
using json::IntegerRule;
using json::JsonReadError;
using json::Number;
using json::ReadResult;
using json::Reader;
using json::Value;
using json::decode_base64;
using json::integer_from_string;
using json::invalid_type_message;
using json::kEndOfInput;
using json::kExpectString;
using json::kExpectStringOrNull;
using json::kInt32Rule;
using json::kInt64Rule;
using json::kUint32Rule;
using json::parse_rfc3339;

constexpr std::string_view kExpectBase64 = "a base64-encoded string, or null";

// This bounds the duplicate-key bitset: a record read with duplicate detection has its field index
// used as a bit, so it needs at most 256 fields.
constexpr std::size_t kMaxFields = 256;

std::string record_expectation(const RecordDesc& desc) { return "struct " + std::string(desc.name); }

std::string oneof_message(const OneofDesc& group) {
  return "multiple oneof fields set for '" + std::string(group.name) + "'";
}

std::string unreadable_message(const FieldDesc& field) {
  return "field `" + std::string(field.name) + "` holds a kind that the record reader does not read";
}

// A field answers to its declared name and, under KeyRule::kFieldOrJsonName, to its JSON name.
const FieldDesc* find_field(const RecordDesc& desc, std::string_view key, KeyRule keys) {
  // For each field in declaration order, the declared name is tried before the JSON name, so the
  // first field matching either form wins.
  for (const FieldDesc& field : desc.fields) {
    if (field.name.size() == key.size() && field.name == key) return &field;
    if (keys == KeyRule::kFieldOrJsonName && field.json_name.size() == key.size() && field.json_name == key) {
      return &field;
    }
  }
  return nullptr;
}

template <class T>
T& storage_of(void* record, const FieldDesc& field) {
  return storage<T>(record, field);
}

template <class Int>
bool read_integer_field(Reader& reader, const IntegerRule& rule, void* storage, bool optional) {
  // A plain field stores the value even for null. Only the optional form treats null as unset and
  // resets it.
  std::int64_t value = 0;
  bool is_null = false;
  if (!read_integer(reader, rule, value, is_null)) return false;
  if (!optional) {
    *static_cast<Int*>(storage) = static_cast<Int>(value);
  } else if (is_null) {
    static_cast<std::optional<Int>*>(storage)->reset();
  } else {
    *static_cast<std::optional<Int>*>(storage) = static_cast<Int>(value);
  }
  return true;
}

// Bytes: base64 in either alphabet; null gives no bytes.
bool read_bytes(Reader& reader, std::string& bytes) {
  const int next = reader.peek();
  if (next == 'n') {
    bytes.clear();
    return reader.read_null();
  }
  // Anything other than null or a string fails as a type mismatch without consuming input.
  if (next != '"') return reader.fail_invalid_type(kExpectBase64);
  std::string_view text;
  if (!reader.read_string(text)) return false;
  std::string failure;
  std::optional<std::string> decoded = decode_base64(text, failure);
  // A decode failure is raised unpositioned, so the enclosing object or array reader attaches the
  // position.
  if (!decoded) return reader.fail_unpositioned(std::move(failure));
  bytes = std::move(*decoded);
  return true;
}

// Reads records, lists and maps of records by one key rule.
class RecordReading {
 public:
  RecordReading(Reader& reader, KeyRule keys) : reader_(reader), keys_(keys) {}

  bool record(const RecordDesc& desc, void* record) {
    // Timestamp and Value have their own JSON forms and never take the object or array path below.
    switch (desc.well_known) {
      case WellKnown::kTimestamp:
        return timestamp(desc, record);
      case WellKnown::kValue:
        return value(desc, record);
      default:
        break;
    }
    const int next = reader_.peek();
    const bool object_form = next == '{';
    // The array form is positional and cannot say which oneof member is set, so records with oneof
    // groups accept only objects.
    if (!object_form && (next != '[' || !desc.oneofs.empty())) return reader_.fail_invalid_type(record_expectation(desc));
    // enter and leave bracket the nested read. On failure leave is not reached, and the pending
    // failure is positioned in the object or array being read instead.
    if (!reader_.enter()) return false;
    reader_.advance();
    if (object_form ? !object(desc, record) : !array(desc, record)) {
      object_form ? reader_.position_pending_error_in_object() : reader_.position_pending_error_in_array();
      return false;
    }
    reader_.leave();
    return true;
  }

  bool record_list(const RecordDesc& desc, void* list) {
    const RecordOps& ops = *desc.ops;
    // Clearing first makes the read replace earlier contents. Each element is appended as a
    // default record and filled in place; null or any non-list is left to read_list.
    ops.list_clear(list);
    return read_list(reader_, [&] { return record(desc, ops.list_append(list)); });
  }

 private:
  // A nested record field: null leaves it unset, except a google.protobuf.Value, which
  // holds JSON null as its null value.
  bool nested(const RecordDesc& nested_desc, void* nested_storage) {
    // The reset comes first, so null leaves the field unset rather than keeping an earlier value.
    NestedAccess::reset(nested_storage, nested_desc);
    if (reader_.peek() == 'n' && nested_desc.well_known != WellKnown::kValue) return reader_.read_null();
    return record(nested_desc, NestedAccess::mutable_value(nested_storage, nested_desc));
  }

  // A map of text to records: null gives an empty map; a repeated key keeps its last value.
  bool record_map(const RecordDesc& desc, void* map) {
    const RecordOps& ops = *desc.ops;
    ops.map_clear(map);
    return read_map(reader_, [&](std::string_view key) {
      // map_put_default replaces any earlier entry with the same key, which gives the last-wins
      // rule. The entry exists before its colon is read.
      void* entry = ops.map_put_default(map, key);
      return reader_.read_colon() && record(desc, entry);
    });
  }

  // Reads the value of a field that is not a oneof member.
  bool field(const FieldDesc& field, void* record) {
    void* storage = static_cast<char*>(record) + field.offset;
    // optional picks between plain storage and std::optional storage for each scalar, text and
    // enumeration kind below.
    const bool optional = field.cardinality == Cardinality::kOptional;
    switch (field.cardinality) {
      case Cardinality::kImplicit:
      case Cardinality::kOptional:
        switch (field.kind) {
          case FieldKind::kString:
            return optional ? read_optional_text(reader_, *static_cast<std::optional<std::string>*>(storage))
                            : read_text(reader_, *static_cast<std::string*>(storage));
          case FieldKind::kBytes:
            // Optional bytes break out to the unreadable-kind failure, as do kinds with no case
            // here, such as uint64 and double.
            if (!optional) return read_bytes(reader_, *static_cast<std::string*>(storage));
            break;
          case FieldKind::kBool:
            return optional ? read_optional_bool(reader_, *static_cast<std::optional<bool>*>(storage))
                            : read_bool_field(reader_, *static_cast<bool*>(storage));
          case FieldKind::kInt64:
            return read_integer_field<std::int64_t>(reader_, kInt64Rule, storage, optional);
          case FieldKind::kInt32:
            return read_integer_field<std::int32_t>(reader_, kInt32Rule, storage, optional);
          case FieldKind::kUint32:
            return read_integer_field<std::uint32_t>(reader_, kUint32Rule, storage, optional);
          case FieldKind::kEnum: {
            if (optional) {
              std::optional<std::int32_t> number;
              if (!read_optional_enum(reader_, *field.enumeration, number)) return false;
              // The number is written through the optional enumeration storage, so null read as
              // unset clears the field.
              set_optional_enum_number(storage, number);
              return true;
            }
            std::int32_t number = 0;
            if (!read_enum(reader_, *field.enumeration, number)) return false;
            set_enum_number(storage, number);
            return true;
          }
          case FieldKind::kRecord:
            return nested(*field.record, storage);
          default:
            break;
        }
        break;
      case Cardinality::kRepeated:
        // Only lists of text and of records are read; a list of bytes falls to the failure below.
        if (field.kind == FieldKind::kString) return read_text_list(reader_, *static_cast<std::vector<std::string>*>(storage));
        if (field.kind == FieldKind::kRecord) return record_list(*field.record, storage);
        break;
      case Cardinality::kMap:
        if (field.kind == FieldKind::kString) {
          return read_string_map(reader_, *static_cast<StringMap<std::string>*>(storage));
        }
        // Any map whose kind is not text is taken as a map of records.
        return record_map(*field.record, storage);
      case Cardinality::kOneofMember:
        // Oneof members are routed to oneof_member by object. The array form, which calls field
        // for every field, is refused for records with oneof groups.
        break;
    }
    return reader_.fail_here(unreadable_message(field));
  }

  // Reads a oneof member's value (a text or a record) into `storage`.
  bool member_value(const FieldDesc& member, void* storage) {
    if (member.kind == FieldKind::kString) return read_string_only(reader_, *static_cast<std::string*>(storage), kExpectString);
    if (member.kind == FieldKind::kRecord) {
      return record(*member.record, NestedAccess::mutable_value(storage, *member.record));
    }
    return reader_.fail_here(unreadable_message(member));
  }

  // A member given null is passed over (but a google.protobuf.Value member holds null). A
  // member's value is read in full before the group is checked, so a malformed second
  // member reports its own fault.
  bool oneof_member(const RecordDesc& desc, const FieldDesc& member, void* record) {
    const bool holds_value = member.kind == FieldKind::kRecord && member.record->well_known == WellKnown::kValue;
    // Null means the member is not given, so the group stays open for another member.
    if (reader_.peek() == 'n' && !holds_value) return reader_.read_null();
    const OneofDesc& group = desc.oneofs[static_cast<std::size_t>(member.oneof)];
    // With case 0 nothing is chosen yet, so this member is selected and its value is read into the
    // member's storage.
    if (oneof_case(desc, record, group) == 0) {
      return member_value(member, select_oneof_member(desc, record, member));
    }
    if (member.kind == FieldKind::kRecord) {
      const RecordOps& ops = *member.record->ops;
      // A second member's value is read into a scratch record, or into a string below, and
      // dropped. Syntax errors inside it are therefore reported before the conflict.
      const std::unique_ptr<void, void (*)(void*)> discarded(ops.create(), ops.destroy);
      if (!this->record(*member.record, discarded.get())) return false;
    } else {
      std::string discarded;
      if (!member_value(member, &discarded)) return false;
    }
    return reader_.fail_unpositioned(oneof_message(group));
  }

  // A record with a oneof group keeps the last value of a repeated key; any other record
  // fails on it, naming the field by the key rule's name for it.
  bool object(const RecordDesc& desc, void* record) {
    // Duplicate detection applies only to records without groups. With a group, repeated keys
    // overwrite (last wins), and a second oneof member is caught by oneof_member instead.
    const bool marks_seen = desc.oneofs.empty();
    std::bitset<kMaxFields> seen;
    return read_members(reader_, [&](std::string_view key) {
      const FieldDesc* field = find_field(desc, key, keys_);
      // An unknown key's value is skipped whole, and the key is not recorded.
      if (!field) return reader_.read_colon() && reader_.skip_value();
      if (marks_seen) {
        // The field's position in fields is its bit; this works because find_field returns a
        // pointer into desc.fields.
        const auto index = static_cast<std::size_t>(field - desc.fields.data());
        if (seen.test(index)) {
          // Under the mixed rule the message names the JSON name, even when the key used was the
          // declared name.
          std::string_view name = keys_ == KeyRule::kFieldOrJsonName ? field->json_name : field->name;
          return reader_.fail_unpositioned("duplicate field `" + std::string(name) + "`");
        }
        seen.set(index);
      }
      if (!reader_.read_colon()) return false;
      if (field->cardinality == Cardinality::kOneofMember) return oneof_member(desc, *field, record);
      return this->field(*field, record);
    });
  }

  bool array(const RecordDesc& desc, void* record) {
    bool first = true;
    for (const FieldDesc& field : desc.fields) {
      bool has_element;
      if (!reader_.next_element(first, has_element)) return false;
      // An array shorter than the field list leaves the remaining fields untouched and closes the
      // array there.
      if (!has_element) {
        reader_.close_array();
        return true;
      }
      if (!this->field(field, record)) return false;
    }
    // After every field has had an element, end_array ends the array.
    return reader_.end_array();
  }

  // google.protobuf.Timestamp: an RFC 3339 string (a null field was taken as unset before).
  bool timestamp(const RecordDesc& desc, void* record) {
    // Only a string is accepted; nested has already turned null into unset before this is reached.
    if (reader_.peek() != '"') return reader_.fail_invalid_type(kExpectString);
    std::string_view text;
    if (!reader_.read_string(text)) return false;
    std::optional<Instant> instant = parse_rfc3339(text);
    if (!instant) return reader_.fail_unpositioned("invalid RFC 3339 timestamp: " + std::string(text));
    // Field 0 holds seconds and field 1 holds nanos, so a Timestamp descriptor must declare them
    // in that order.
    storage_of<std::int64_t>(record, desc.fields[0]) = instant->seconds;
    storage_of<std::int32_t>(record, desc.fields[1]) = instant->nanos;
    return true;
  }

  // google.protobuf.Value: any JSON value. Its members are null_value, number_value,
  // string_value, bool_value, struct_value (a Struct holding a map of Values) and
  // list_value (a ListValue holding a list of Values), in this order.
  bool value(const RecordDesc& desc, void* record) {
    // member selects the indexed field as the set oneof member and returns its storage; the
    // indices follow the order listed above.
    auto member = [&](std::size_t index) { return select_oneof_member(desc, record, desc.fields[index]); };
    switch (reader_.peek()) {
      case 'n':
        // JSON null selects null_value with number 0.
        set_enum_number(member(0), 0);
        return reader_.read_null();
      case 't':
      case 'f':
        return reader_.read_bool(*static_cast<bool*>(member(3)));
      case '"': {
        std::string_view text;
        if (!reader_.read_string(text)) return false;
        static_cast<std::string*>(member(2))->assign(text);
        return true;
      }
      case '[':
      case '{': {
        // A list selects list_value (index 5) and an object selects struct_value (index 4). Each
        // container keeps its entries in its first field, a list or map of Values, whose elements
        // recurse through record back into value.
        const std::size_t index = reader_.peek() == '[' ? 5 : 4;
        const RecordDesc& container = *desc.fields[index].record;
        void* nested = NestedAccess::mutable_value(member(index), container);
        const FieldDesc& entries = container.fields[0];
        void* held = static_cast<char*>(nested) + entries.offset;
        return index == 5 ? record_list(*entries.record, held) : record_map(*entries.record, held);
      }
      case kEndOfInput:
        // End of input is reported at the peek position rather than as a type mismatch.
        return reader_.fail_at_peek("EOF while parsing a value");
      default: {
        // Whatever remains must start a number; any other character fails as not a value.
        if (reader_.peek() != '-' && (reader_.peek() < '0' || reader_.peek() > '9')) return reader_.fail_at_peek("expected value");
        // Integers are converted to double; for example 9007199254740993 becomes 9007199254740992.
        Number number;
        if (!reader_.read_number(number)) return false;
        *static_cast<double*>(member(1)) = number.kind == Number::Kind::kFloat    ? number.float_value
                                           : number.kind == Number::Kind::kSigned ? static_cast<double>(number.signed_value)
                                                                                  : static_cast<double>(number.unsigned_value);
        return true;
      }
    }
  }

  Reader& reader_;
  KeyRule keys_;
};

// --- Reading from a parsed value ---

class ValueReader {
 public:
  // One failure message is kept, and the first failing step stops the whole read.
  ReadResult<bool> read(Value&& value, const RecordDesc& desc, void* record) {
    if (!read_record(std::move(value), desc, record)) return unexpected(JsonReadError{std::move(failure_)});
    return true;
  }

 private:
  bool fail(std::string message) {
    failure_ = std::move(message);
    return false;
  }
  bool fail_invalid_type(const Value& value, std::string_view expected) {
    return fail(invalid_type_message(describe_value(value), expected));
  }

  bool read_record(Value&& value, const RecordDesc& desc, void* record) {
    if (value.kind == Value::Kind::kObject) {
      // Only declared names match here (KeyRule::kFieldName); unknown keys are passed over without
      // error.
      for (auto& [key, member] : value.members) {
        const FieldDesc* field = find_field(desc, key, KeyRule::kFieldName);
        if (field && !read_member(std::move(member), desc, *field, record)) return false;
        // Each member's value is replaced by an empty Value as soon as it is handled, so its
        // memory is freed during the walk rather than at the end.
        member = Value();  // released at once, read or passed over
      }
      return true;
    }
    if (value.kind == Value::Kind::kArray && desc.oneofs.empty()) {
      // Elements map to fields by position, with the shorter length bounding the loop. For example
      // 5 elements against 3 fields reads 3 and then fails on the length.
      const std::size_t count = std::min(value.array.size(), desc.fields.size());
      for (std::size_t i = 0; i < count; ++i) {
        if (!read_field(std::move(value.array[i]), desc.fields[i], record)) return false;
      }
      if (value.array.size() > desc.fields.size()) {
        return fail("invalid length " + std::to_string(value.array.size()) + ", expected fewer elements in array");
      }
      return true;
    }
    return fail_invalid_type(value, record_expectation(desc));
  }

  bool read_member(Value&& value, const RecordDesc& desc, const FieldDesc& field, void* record) {
    if (field.cardinality != Cardinality::kOneofMember) return read_field(std::move(value), field, record);
    // A null oneof member is passed over, leaving the group open.
    if (value.is_null()) return true;
    const OneofDesc& group = desc.oneofs[static_cast<std::size_t>(field.oneof)];
    if (field.kind == FieldKind::kRecord) {
      if (oneof_case(desc, record, group) == 0) {
        void* storage = select_oneof_member(desc, record, field);
        return read_record(std::move(value), *field.record, NestedAccess::mutable_value(storage, *field.record));
      }
      const RecordOps& ops = *field.record->ops;
      const std::unique_ptr<void, void (*)(void*)> discarded(ops.create(), ops.destroy);
      // When a member is already set, the second is still read into a scratch record so that its
      // own errors come first. The conflict is reported only if that read succeeds.
      return read_record(std::move(value), *field.record, discarded.get()) && fail(oneof_message(group));
    }
    // Only text and record members are handled; other kinds fail as unreadable.
    if (field.kind != FieldKind::kString) return fail(unreadable_message(field));
    if (value.kind != Value::Kind::kString) return fail_invalid_type(value, kExpectString);
    // The type is checked before the conflict, so a non-string second member reports its type
    // rather than the oneof conflict.
    if (oneof_case(desc, record, group) != 0) return fail(oneof_message(group));
    *static_cast<std::string*>(select_oneof_member(desc, record, field)) = std::move(value.string);
    return true;
  }

  bool read_field(Value&& value, const FieldDesc& field, void* record) {
    // Only implicit text and implicit int64 fields are read from a parsed value; every other field
    // fails as unreadable.
    if (field.cardinality == Cardinality::kImplicit && field.kind == FieldKind::kString) {
      auto& text = storage_of<std::string>(record, field);
      if (value.is_null()) {
        text.clear();
        return true;
      }
      if (value.kind != Value::Kind::kString) return fail_invalid_type(value, kExpectStringOrNull);
      text = std::move(value.string);
      return true;
    }
    if (field.cardinality == Cardinality::kImplicit && field.kind == FieldKind::kInt64) {
      auto& number = storage_of<std::int64_t>(record, field);
      IntegerOutcome outcome;
      if (value.is_null()) {
        // Null gives 0.
        outcome.value = 0;
      } else if (value.kind == Value::Kind::kNumber) {
        // Numbers and numeric strings both go through kInt64Rule, so 42 and "42" both store 42.
        outcome = integer_from_number(value.number, kInt64Rule);
      } else if (value.kind == Value::Kind::kString) {
        outcome = integer_from_string(value.string, kInt64Rule);
      } else {
        return fail_invalid_type(value, kInt64Rule.expected);
      }
      if (outcome.failure) return fail(std::move(*outcome.failure));
      number = outcome.value;
      return true;
    }
    return fail(unreadable_message(field));
  }

  std::string failure_;
};

}  // namespace

// A fresh RecordReading per call, so its key rule holds for the whole read, nested records
// included.
bool read_record(Reader& reader, const RecordDesc& desc, void* record, KeyRule keys) {
  return RecordReading(reader, keys).record(desc, record);
}

// The list is cleared and refilled by record_list, so earlier contents are replaced.
bool read_record_list(Reader& reader, const RecordDesc& desc, void* list, KeyRule keys) {
  return RecordReading(reader, keys).record_list(desc, list);
}

// The parsed value is taken by rvalue reference, and its members are moved out as they are read.
ReadResult<bool> read_record_value(Value&& value, const RecordDesc& desc, void* record) {
  return ValueReader().read(std::move(value), desc, record);
}

}  // namespace bcc::schema
