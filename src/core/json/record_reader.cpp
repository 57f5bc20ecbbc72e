/*
 * Reads records into memory laid out by a RecordDesc table, either straight from JSON text through
 * a Reader or from an already parsed Value tree. On the text path, read_record picks the object or
 * array form. read_object_form looks each key up with find_field and hands the field to
 * read_oneof_member or read_field. Nested records and record lists re-enter read_record. The Value
 * path in ValueReader walks the same descriptors but handles fewer field kinds and keeps its
 * single failure message in failure_. Every field is written at its offset in the record, so
 * callers must pass storage of the descriptor's type.
 */
#include "core/json/record_reader.h"

#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/json/fields.h"
#include "core/json/integers.h"
#include "core/schema/access.h"
#include "core/schema/string_map.h"

namespace bcc::json {
namespace {

using schema::Cardinality;
using schema::FieldDesc;
using schema::FieldKind;
using schema::RecordDesc;

// Size of the bitset that tracks which fields an object has already given, one bit per index in
// desc.fields.
constexpr std::size_t kMaxFields = 256;

// Expected-type text for every shape failure on a record; a descriptor named Table gives "struct
// Table".
std::string record_expectation(const RecordDesc& desc) { return "struct " + std::string(desc.name); }

std::string oneof_message(const schema::OneofDesc& group) {
  return "multiple oneof fields set for '" + std::string(group.name) + "'";
}

std::string unreadable_message(const FieldDesc& field) {
  return "field `" + std::string(field.name) + "` has a kind that JSON does not carry";
}

// The match is exact and case-sensitive, and the first field in declaration order wins. A null
// result marks an unknown key, which both read paths pass over.
const FieldDesc* find_field(const RecordDesc& desc, std::string_view key) {
  for (const FieldDesc& field : desc.fields) {
    if (field.name.size() == key.size() && field.name == key) return &field;
  }
  return nullptr;
}

template <class T>
T& storage_of(void* record, const FieldDesc& field) {
  return schema::storage<T>(record, field);
}

template <class Int>
bool read_integer_field(Reader& reader, const IntegerRule& rule, void* storage, bool optional) {
  // value starts at 0, so a plain field given null is assigned whatever read_integer leaves here,
  // while an optional field is reset instead.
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

bool read_nested_record(Reader& reader, const RecordDesc& nested_desc, void* nested_storage) {
  // The nested record is reset before looking at the input, so a null leaves it in its default
  // state rather than keeping earlier contents.
  schema::NestedAccess::reset(nested_storage, nested_desc);
  if (reader.peek() == 'n') return reader.read_null();
  return read_record(reader, nested_desc, schema::NestedAccess::mutable_value(nested_storage, nested_desc));
}

// Reads the value of a field that is not a oneof member.
bool read_field(Reader& reader, const FieldDesc& field, void* record) {
  // Each field is reached by its byte offset from the start of the record, so the cast below must
  // match the storage that kind and cardinality imply.
  void* storage = static_cast<char*>(record) + field.offset;
  const bool optional = field.cardinality == Cardinality::kOptional;
  // Any kind and cardinality pair without a case here breaks out to the unreadable-kind failure at
  // the end.
  switch (field.cardinality) {
    case Cardinality::kImplicit:
    case Cardinality::kOptional:
      switch (field.kind) {
        case FieldKind::kString:
          return optional ? read_optional_text(reader, *static_cast<std::optional<std::string>*>(storage))
                          : read_text(reader, *static_cast<std::string*>(storage));
        case FieldKind::kBool:
          return optional ? read_optional_bool(reader, *static_cast<std::optional<bool>*>(storage))
                          : read_bool_field(reader, *static_cast<bool*>(storage));
        case FieldKind::kInt64:
          return read_integer_field<std::int64_t>(reader, kInt64Rule, storage, optional);
        case FieldKind::kInt32:
          return read_integer_field<std::int32_t>(reader, kInt32Rule, storage, optional);
        // Enum numbers go through the schema setters rather than a direct cast of the storage.
        case FieldKind::kEnum: {
          if (optional) {
            std::optional<std::int32_t> number;
            if (!read_optional_enum(reader, *field.enumeration, number)) return false;
            schema::set_optional_enum_number(storage, number);
            return true;
          }
          std::int32_t number = 0;
          if (!read_enum(reader, *field.enumeration, number)) return false;
          schema::set_enum_number(storage, number);
          return true;
        }
        case FieldKind::kRecord:
          return read_nested_record(reader, *field.record, storage);
        default:
          break;
      }
      break;
    // Lists are read only for text and record elements; a map is read only when both keys and
    // values are text.
    case Cardinality::kRepeated:
      if (field.kind == FieldKind::kString) return read_text_list(reader, *static_cast<std::vector<std::string>*>(storage));
      if (field.kind == FieldKind::kRecord) return read_record_list(reader, *field.record, storage);
      break;
    case Cardinality::kMap:
      if (field.kind == FieldKind::kString) {
        return read_string_map(reader, *static_cast<schema::StringMap<std::string>*>(storage));
      }
      break;
    // Oneof members never arrive here, because read_object_form sends them to read_oneof_member
    // first.
    case Cardinality::kOneofMember:
      break;
  }
  return reader.fail_here(unreadable_message(field));
}

// Reads a oneof member's value (a text or a record) into `storage`.
bool read_member_value(Reader& reader, const FieldDesc& member, void* storage) {
  // Null is not accepted here: callers handle a null member before they reach this point.
  if (member.kind == FieldKind::kString) return read_string_only(reader, *static_cast<std::string*>(storage), kExpectString);
  if (member.kind == FieldKind::kRecord) {
    return read_record(reader, *member.record, schema::NestedAccess::mutable_value(storage, *member.record));
  }
  return reader.fail_here(unreadable_message(member));
}

// A member's value is read in full before the group is checked, so a malformed second
// member reports its own fault.
bool read_oneof_member(Reader& reader, const RecordDesc& desc, const FieldDesc& member, void* record) {
  // A null member is consumed and ignored, leaving the group's chosen case untouched.
  if (reader.peek() == 'n') return reader.read_null();
  const schema::OneofDesc& group = desc.oneofs[static_cast<std::size_t>(member.oneof)];
  // A case of 0 means no member of the group has been chosen yet, so this member is selected and
  // read in place.
  if (schema::oneof_case(desc, record, group) == 0) {
    return read_member_value(reader, member, schema::select_oneof_member(desc, record, member));
  }
  // A second member is still parsed into a throwaway value, so a fault inside it is reported
  // before the group conflict. The unique_ptr destroys the record through its own ops.
  if (member.kind == FieldKind::kRecord) {
    const schema::RecordOps& ops = *member.record->ops;
    const std::unique_ptr<void, void (*)(void*)> discarded(ops.create(), ops.destroy);
    if (!read_record(reader, *member.record, discarded.get())) return false;
  } else {
    std::string discarded;
    if (!read_member_value(reader, member, &discarded)) return false;
  }
  return reader.fail_unpositioned(oneof_message(group));
}

bool read_object_form(Reader& reader, const RecordDesc& desc, void* record) {
  // Duplicates are tracked only for records without oneof groups. In a record with a group, a
  // repeated plain key is simply read again and overwrites the field.
  const bool marks_seen = desc.oneofs.empty();
  std::bitset<kMaxFields> seen;
  return read_members(reader, [&](std::string_view key) {
    const FieldDesc* field = find_field(desc, key);
    // An unknown key still has its colon and value consumed, so reading resumes at the next
    // member.
    if (!field) return reader.read_colon() && reader.skip_value();
    if (marks_seen) {
      // The field's position in desc.fields gives the bit index.
      const auto index = static_cast<std::size_t>(field - desc.fields.data());
      if (seen.test(index)) return reader.fail_unpositioned("duplicate field `" + std::string(field->name) + "`");
      seen.set(index);
    }
    if (!reader.read_colon()) return false;
    if (field->cardinality == Cardinality::kOneofMember) return read_oneof_member(reader, desc, *field, record);
    return read_field(reader, *field, record);
  });
}

// Elements map to fields in declaration order. A shorter array closes early and leaves the
// remaining fields as they were; after the last field, the array must close.
bool read_array_form(Reader& reader, const RecordDesc& desc, void* record) {
  bool first = true;
  for (const FieldDesc& field : desc.fields) {
    bool has_element;
    if (!reader.next_element(first, has_element)) return false;
    if (!has_element) {
      reader.close_array();
      return true;
    }
    if (!read_field(reader, field, record)) return false;
  }
  return reader.end_array();
}

// --- Reading from a parsed value ---

class ValueReader {
 public:
  // On failure, the message collected by fail is moved into the returned error, which carries no
  // position.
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

  // Members are consumed one by one, and a matched member's value is moved into its field.
  bool read_record(Value&& value, const RecordDesc& desc, void* record) {
    if (value.kind == Value::Kind::kObject) {
      for (auto& [key, member] : value.members) {
        const FieldDesc* field = find_field(desc, key);
        if (field && !read_member(std::move(member), desc, *field, record)) return false;
        // Releasing each member as the loop passes it keeps at most one value's worth of the tree
        // alive beyond the record being filled.
        member = Value();  // released at once, read or passed over
      }
      return true;
    }
    // As with text, the array form is refused for records with oneof groups.
    if (value.kind == Value::Kind::kArray && desc.oneofs.empty()) {
      // The overlapping elements are read before the length is checked, so a bad element in an
      // over-long array is reported ahead of the length failure.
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
    // Plain fields go to read_field; null for a oneof member is ignored, as on the text path.
    if (field.cardinality != Cardinality::kOneofMember) return read_field(std::move(value), field, record);
    if (value.is_null()) return true;
    const schema::OneofDesc& group = desc.oneofs[static_cast<std::size_t>(field.oneof)];
    // The record member is read into a fresh temporary first, so its own faults come before the
    // group conflict check. Only a clean value is then copied into the selected member's storage.
    if (field.kind == FieldKind::kRecord) {
      const schema::RecordOps& ops = *field.record->ops;
      const std::unique_ptr<void, void (*)(void*)> member(ops.create(), ops.destroy);
      if (!read_record(std::move(value), *field.record, member.get())) return false;
      if (schema::oneof_case(desc, record, group) != 0) return fail(oneof_message(group));
      void* storage = schema::select_oneof_member(desc, record, field);
      ops.copy_assign(schema::NestedAccess::mutable_value(storage, *field.record), member.get());
      return true;
    }
    // Text members must be strings, and the conflict check runs after the type check, in the same
    // order as for records.
    if (field.kind != FieldKind::kString) return fail(unreadable_message(field));
    if (value.kind != Value::Kind::kString) return fail_invalid_type(value, kExpectString);
    if (schema::oneof_case(desc, record, group) != 0) return fail(oneof_message(group));
    *static_cast<std::string*>(schema::select_oneof_member(desc, record, field)) = std::move(value.string);
    return true;
  }

  bool read_field(Value&& value, const FieldDesc& field, void* record) {
    // An implicit text field given null is cleared to the empty string.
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
    // A 64-bit integer accepts null as 0, a JSON number, or a decimal string, with the last two
    // judged by kInt64Rule. For example, "42" and 42 both store 42.
    if (field.cardinality == Cardinality::kImplicit && field.kind == FieldKind::kInt64) {
      auto& number = storage_of<std::int64_t>(record, field);
      IntegerOutcome outcome;
      if (value.is_null()) {
        outcome.value = 0;
      } else if (value.kind == Value::Kind::kNumber) {
        outcome = integer_from_number(value.number, kInt64Rule);
      } else if (value.kind == Value::Kind::kString) {
        outcome = integer_from_string(value.string, kInt64Rule);
      } else {
        return fail_invalid_type(value, kInt64Rule.expected);
      }
      // A rule failure carries its own message, which is kept as it stands.
      if (outcome.failure) return fail(std::move(*outcome.failure));
      number = outcome.value;
      return true;
    }
    // This path reads only implicit text and 64-bit integer fields; any other field fails here.
    return fail(unreadable_message(field));
  }

  // Holds the message of the failure that stopped reading; read returns it only when reading
  // stopped.
  std::string failure_;
};

}  // namespace

bool read_record(Reader& reader, const RecordDesc& desc, void* record) {
  // An object is read into any record, but an array only into one without oneof groups; anything
  // else fails expecting the record's struct name.
  const int next = reader.peek();
  const bool object_form = next == '{';
  if (!object_form && (next != '[' || !desc.oneofs.empty())) return reader.fail_invalid_type(record_expectation(desc));
  // enter can refuse the nested level, and then nothing is consumed.
  if (!reader.enter()) return false;
  reader.advance();
  if (object_form ? !read_object_form(reader, desc, record) : !read_array_form(reader, desc, record)) {
    // The failure is positioned according to which form was being read. leave is skipped because
    // the whole read is abandoned.
    object_form ? reader.position_pending_error_in_object() : reader.position_pending_error_in_array();
    return false;
  }
  reader.leave();
  return true;
}

bool read_record_list(Reader& reader, const RecordDesc& desc, void* list) {
  const schema::RecordOps& ops = *desc.ops;
  // The list is emptied first, and each element is read into a new default record that list_append
  // adds to the end.
  ops.list_clear(list);
  return read_list(reader, [&] { return read_record(reader, desc, ops.list_append(list)); });
}

// A fresh ValueReader per call keeps failure_ from leaking between reads.
ReadResult<bool> read_record_value(Value&& value, const RecordDesc& desc, void* record) {
  return ValueReader().read(std::move(value), desc, record);
}

}  // namespace bcc::json
